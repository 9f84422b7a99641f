"""The bot web service installed as the application installs it, in the
throw-away server root: its systemd unit run as the bots' user from the shared
environment, behind nginx with the bot's snippet and the rate-limit zones, all
printed by korvex-server-scripts."""
import json
import os
import pathlib
import subprocess
import tempfile

import pytest

from fakes.webhook_umgebung import ordner_anlegen

HIER = pathlib.Path(__file__).resolve().parent
WURZEL = HIER.parent.parent
RUN = HIER / "fakeroot" / "run"
EXE = WURZEL / os.environ.get("BUILD_DIR", "build") / "korvex-server-scripts"

pytestmark = [
    pytest.mark.skipif(os.geteuid() != 0, reason="the server root needs root"),
    pytest.mark.skipif(not EXE.exists(), reason="korvex-server-scripts is not built"),
]

SKRIPT = r"""
set -e
exe=$1 vorlage=$2 fakes=$3
useradd --system --no-create-home --home-dir /opt/korvex-bots --shell /usr/sbin/nologin korvex
mkdir -p /opt/korvex-bots /etc/nginx/korvex-bots.d
python3 -m venv /opt/korvex-bots/venv
cp -r "$vorlage" /opt/korvex-bots/btcbot
chown -R korvex:korvex /opt/korvex-bots/btcbot
chmod 600 /opt/korvex-bots/btcbot/config.json

# /run starts as the host's: files a run outside a server root left there
# would pass the waits below early.
rm -f /run/hl.url /run/hl.url.neu /run/hl.auftrag /run/hl.frei
/usr/bin/python3 "$fakes/hl_dienst.py" /run/hl.url /run/hl.auftrag /run/hl.frei >/run/hl.log 2>&1 &
fakeroot-warte 120 test -s /run/hl.url
FAKEROOT_HYPERLIQUID_URL=$(cat /run/hl.url)
export FAKEROOT_HYPERLIQUID_URL

"$exe" unit btcbot 8100 >/etc/systemd/system/korvex-bot-btcbot.service
"$exe" bremse >/etc/nginx/conf.d/korvex-bremse.conf
"$exe" snippet btcbot 8100 >/etc/nginx/korvex-bots.d/btcbot.conf
printf 'server {\n    listen 8080;\n    include /etc/nginx/korvex-bots.d/*.conf;\n}\n' \
  >/etc/nginx/sites-enabled/korvex-bots
nginx -t 2>/dev/null
systemctl reload nginx
systemctl daemon-reload
systemctl start korvex-bot-btcbot

code() { curl -s -o /dev/null -w '%{http_code}' "$@"; }
fakeroot-warte 120 curl -sf -o /dev/null -H 'X-Control-Secret: geheim' http://127.0.0.1:8080/btcbot/status
echo "als $(ps -o user= -C python | sort -u | tr '\n' ' ')"

# five wrong ones, each claiming another sender: nginx sets the real one
for n in 1 2 3 4 5; do
  echo "falsch $(code -H 'X-Control-Secret: falsch' -H "X-Real-IP: 10.0.0.$n" http://127.0.0.1:8080/btcbot/status)"
done
echo "gesperrt $(code -H 'X-Control-Secret: geheim' http://127.0.0.1:8080/btcbot/status)"
echo "gesperrt direkt $(code -H 'X-Control-Secret: geheim' -H 'X-Real-IP: 127.0.0.1' http://127.0.0.1:8100/btcbot/status)"
# straight at the port the peer counts: the same 127.0.0.1 that nginx passed on
echo "ohne absender $(code -H 'X-Control-Secret: geheim' http://127.0.0.1:8100/btcbot/status)"
echo "anderer $(code --interface 127.0.0.2 -H 'X-Control-Secret: geheim' http://127.0.0.2:8080/btcbot/status)"
echo "post gesperrt $(curl -s -d '{"secret": "geheim", "action": "start"}' http://127.0.0.1:8080/btcbot/control)"

# a trade holding the lock: the status is answered meanwhile
curl -s --interface 127.0.0.3 -d '{"secret": "geheim", "action": "start"}' http://127.0.0.3:8080/btcbot/control >/dev/null
curl -s --interface 127.0.0.3 -d '{"secret": "geheim", "action": "long"}' http://127.0.0.3:8080/btcbot/control >/run/long.json &
long=$!
fakeroot-warte 120 test -e /run/hl.auftrag
echo "auftrag laeuft $([ -e /run/hl.auftrag ] && echo ja)"
for _ in 1 2 3; do
  echo "waehrend $(code --interface 127.0.0.3 -H 'X-Control-Secret: geheim' http://127.0.0.3:8080/btcbot/status)"
done
echo "long noch offen $(kill -0 $long 2>/dev/null && echo ja)"
touch /run/hl.frei
wait $long
echo "long $(cat /run/long.json)"

# beyond the burst of the status location: 80 requests on one connection
urls=()
for _ in $(seq 80); do urls+=(-o /dev/null http://127.0.0.4:8080/btcbot/status); done
echo "codes $(curl -s --interface 127.0.0.4 -H 'X-Control-Secret: geheim' -w '%{http_code} ' "${urls[@]}")"
"""


def test_behind_nginx_lockout_by_real_ip_rate_limit_and_status_during_a_trade():
    with tempfile.TemporaryDirectory() as tmp:
        vorlage = os.path.join(tmp, "btcbot")
        ordner_anlegen(vorlage, slug="btcbot", zirpel_adressen=[], telegram_token="", telegram_chat_id="")
        os.chmod(tmp, 0o755)
        done = subprocess.run([str(RUN), "--", "bash", "-c", SKRIPT, "skript", str(EXE), vorlage,
                               str(HIER / "fakes")], capture_output=True, text=True, timeout=180)
    out = done.stdout
    assert done.returncode == 0, out + done.stderr
    zeilen = out.splitlines()
    assert zeilen[0].split() == ["als", "korvex"], out
    assert [z for z in zeilen if z.startswith("falsch")] == ["falsch 401"] * 5
    for zeile in ("gesperrt 401", "gesperrt direkt 401", "ohne absender 401", "anderer 200",
                  'post gesperrt {"status":"unauthorized"}', "auftrag laeuft ja", "long noch offen ja"):
        assert zeile in zeilen, out
    assert [z for z in zeilen if z.startswith("waehrend")] == ["waehrend 200"] * 3
    long = json.loads(next(z for z in zeilen if z.startswith("long {"))[5:])
    assert long["status"] == "ok" and long["ergebnis"]["status"] == "eroeffnet"
    codes = next(z for z in zeilen if z.startswith("codes")).split()[1:]
    assert len(codes) == 80 and "429" not in codes[:60] and "429" in codes[60:]
    assert set(codes) == {"200", "429"}
