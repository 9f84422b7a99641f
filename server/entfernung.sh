set -e
# A folder without config.json was not installed by the app: left as it is.
if [ ! -f '__ORDNER__/config.json' ]; then
  echo "NICHT_VON_DER_APP"
  exit 0
fi
# JA while the bot holds a position; a missing or unreadable status file says NEIN.
offen() {
  python3 -c 'import json, sys; print("JA" if json.load(open(sys.argv[1])).get("position") in ("LONG", "SHORT") else "NEIN")' '__ORDNER__/status.json' 2>/dev/null || echo NEIN
}
if [ "$(offen)" = JA ]; then
  echo "POSITION_OFFEN"
  exit 10
fi
systemctl disable --now '__UNIT__' >/dev/null 2>&1 || true
# A position may have been opened meanwhile: then the bot runs on.
if [ "$(offen)" = JA ]; then
  systemctl enable --now '__UNIT__' >/dev/null 2>&1 || true
  echo "POSITION_OFFEN"
  exit 10
fi
rm -f '/etc/systemd/system/__UNIT__' '__SNIPPET__'
rm -rf '__ORDNER__'
systemctl daemon-reload
if nginx -t >/dev/null 2>&1; then
  systemctl reload nginx
else
  echo "NGINX_FEHLER"
fi
if [ -e /opt/korvex-bots/panel/index.html ]; then
__PANEL_KONFIG__
fi
echo "FERTIG"
