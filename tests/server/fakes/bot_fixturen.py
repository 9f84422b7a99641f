"""Fixtures the bot-core tests share: the fake Telegram, the loaded bot and
its log lines. A test file imports the ones it uses."""
import logging

import pytest

from fakes.bot_umgebung import bot_laden
from fakes.telegram_fake import TelegramFake


@pytest.fixture
def tg():
    fake = TelegramFake()
    yield fake
    fake.stoppen()


@pytest.fixture
def laden(tmp_path, tg, caplog):
    caplog.set_level(logging.INFO, logger="bot")

    def laden(**einstellung):
        return bot_laden(str(tmp_path / "bot"), tg.url, **einstellung)
    return laden


def zeilen(caplog):
    return [r.getMessage() for r in caplog.records if r.name == "bot"]
