set -e
# The app never overwrites a bot, not even a plain file of its name.
if [ -e '__ORDNER__' ]; then
  echo "SCHON_DA"
  exit 3
fi
__VORBEREITET__
if ss -ltnH 2>/dev/null | awk '{print $4}' | grep -qE ':__PORT__$'; then
  echo "PORT_BELEGT"
  exit 6
fi
if grep -RqsE 'location[[:space:]]+(=[[:space:]]*)?/__SLUG__([[:space:]]|/|\{)' /etc/nginx/sites-enabled/ /etc/nginx/conf.d/ /etc/nginx/korvex-bots.d/; then
  echo "WEG_BELEGT"
  exit 8
fi
mkdir -p '__ORDNER__'
__DATEIEN__
__BENUTZER__
chown -R korvex:korvex '__ORDNER__'
# The shared environment holds no secrets; the bots' user must read it although it was filled under umask 077.
chmod 755 /opt/korvex-bots
chmod -R a+rX /opt/korvex-bots/venv
if ! nginx -t >/dev/null 2>&1; then
  rm -f '__SNIPPET__' '/etc/systemd/system/__UNIT__'
  rm -rf '__ORDNER__'
  echo "NGINX_FEHLER"
  exit 5
fi
zurueck() {
  systemctl disable --now '__UNIT__' >/dev/null 2>&1 || true
  rm -f '/etc/systemd/system/__UNIT__' '__SNIPPET__'
  rm -rf '__ORDNER__'
  systemctl daemon-reload >/dev/null 2>&1 || true
  if nginx -t >/dev/null 2>&1; then
    systemctl reload nginx >/dev/null 2>&1 || true
  fi
}
systemctl daemon-reload
systemctl enable --now '__UNIT__' >/dev/null 2>&1
__ANTWORTET__
bereit=nein
for versuch in $(seq 30); do
  if antwortet __PORT__; then
    bereit=ja
    break
  fi
  if [ "$versuch" -lt 30 ]; then sleep 1; fi
done
if [ "$bereit" != ja ]; then
  echo "DIENST_STARTET_NICHT"
  journalctl -u '__UNIT__' -n 12 --no-pager 2>&1 | tail -12
  zurueck
  exit 7
fi
systemctl reload nginx
# Through the web server: 200, or 401 when the bot asks for its password; 000 when no HTTP answer came.
code=000
for versuch in $(seq 30); do
  code=$(curl -sk -o /dev/null -w '%{http_code}' 'https://127.0.0.1/__SLUG__/status' 2>/dev/null || true)
  if [ "$code" = 200 ] || [ "$code" = 401 ]; then
    break
  fi
  if [ "$versuch" -lt 30 ]; then sleep 0.5; fi
done
if [ "$code" != 200 ] && [ "$code" != 401 ]; then
  echo "WEG_ANTWORTET_NICHT $code"
  zurueck
  exit 9
fi
if [ -e /opt/korvex-bots/panel/index.html ]; then
__PANEL_SEITE__
__PANEL_KONFIG__
fi
__WAECHTER__
echo "FERTIG"
