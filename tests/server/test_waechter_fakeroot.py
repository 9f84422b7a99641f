"""The watcher as systemd starts it on a server: the unit text the application
uploads, run in the throw-away server root through its systemctl shim."""
import json
import os
import pathlib
import subprocess

import pytest

HIER = pathlib.Path(__file__).resolve().parent
REPO = HIER.parents[1]
RUN = HIER / "fakeroot" / "run"
DRUCKER = REPO / os.environ.get("BUILD_DIR", "build") / "korvex-server-scripts"

pytestmark = [
    pytest.mark.skipif(os.geteuid() != 0, reason="the server root needs root"),
    pytest.mark.skipif(not DRUCKER.exists(), reason="korvex-server-scripts is not built"),
]

SKRIPT = r"""
set -e
mkdir -p /opt/korvex-bots/abc
install -m 644 "$SERVER/texte.py" /opt/korvex-bots/texte.py
echo '{"symbol": "BTC", "sprache": "en", "telegram_token": "123:geheim", "telegram_chat_id": "42"}' \
  >/opt/korvex-bots/abc/config.json
"$DRUCKER" waechter-dienst >/etc/systemd/system/korvex-waechter.service
printf '[Service]\nExecStart=/bin/sleep 600\n' >/etc/systemd/system/korvex-bot-abc.service
systemctl enable korvex-bot-abc
systemctl is-active --quiet korvex-bot-abc || echo "bot steht"

/usr/bin/python3 "$FAKES/daten_dienst.py" /run/fake.port /run/fake.log &
fakeroot-warte 120 test -s /run/fake.port
port=$(cat /run/fake.port)
# The upload puts the hosts in; the test also shortens the wait.
sed -e "s|^TELEGRAM_API = .*|TELEGRAM_API = \"http://127.0.0.1:$port\"|" -e 's|^WARTEN = .*|WARTEN = 1|' \
  "$SERVER/waechter.py" >/opt/korvex-bots/waechter.py
chmod 644 /opt/korvex-bots/waechter.py
diff "$SERVER/waechter.py" /opt/korvex-bots/waechter.py | grep -c '^>' || true

systemctl start korvex-waechter.service
systemctl is-active --quiet korvex-bot-abc && echo "bot laeuft"
echo "--journal"
journalctl -u korvex-waechter.service -n 20
echo "--telegram"
cat /run/fake.log
"""


def test_the_watcher_unit_restarts_a_stopped_bot_and_tells_telegram():
    env = dict(os.environ, SERVER=str(REPO / "server"), FAKES=str(HIER / "fakes"), DRUCKER=str(DRUCKER))
    fertig = subprocess.run([str(RUN), "--", "bash", "-c", SKRIPT], capture_output=True, text=True, env=env,
                            timeout=120)
    assert fertig.returncode == 0, fertig.stdout + fertig.stderr
    vorher, rest = fertig.stdout.split("--journal\n")
    journal, telegram = rest.split("--telegram\n")
    assert vorher == "bot steht\n2\nbot laeuft\n"
    assert journal == "Bot BTC (abc) läuft nicht — starte neu\nBot BTC (abc) läuft wieder\n"
    nachrichten = [json.loads(z) for z in telegram.splitlines()]
    assert [(n["token"], n["chat_id"]) for n in nachrichten] == [("123:geheim", "42")] * 2
    assert [n["text"] for n in nachrichten] == ["WARNING: Bot BTC (abc) is not running – restarting …",
                                                "Bot BTC (abc) restarted successfully."]
