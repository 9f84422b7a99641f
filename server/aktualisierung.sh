set -e
# A folder without config.json was not installed by the app: left as it is.
if [ ! -f '__ORDNER__/config.json' ]; then
  echo "NICHT_VON_DER_APP"
  exit 0
fi
# The bot's local port as its unit starts it; without one its answer cannot
# be checked, and the update stops before it changes anything.
port=$(sed -n -E 's/^ExecStart=.* --port ([0-9]+)( .*)?$/\1/p' '/etc/systemd/system/__UNIT__' 2>/dev/null | tail -n 1)
if [ -z "$port" ]; then
  echo "Kein Port in /etc/systemd/system/__UNIT__" >&2
  exit 1
fi
# The libraries first, before any program file changes: the new program may
# need a raised floor, and an old installed version must not stay.
__ANFORDERUNGEN__
/opt/korvex-bots/venv/bin/pip install -q --disable-pip-version-check --upgrade -r /opt/korvex-bots/requirements.txt
rm -f '__ORDNER__/'*.vorher
# Every program file that exists is backed up; one that is new stays after a
# roll-back, the earlier core never imports it.
for datei in __PROGRAMMDATEIEN__; do
  if [ -f "__ORDNER__/$datei" ]; then
    cp -p "__ORDNER__/$datei" "__ORDNER__/$datei.vorher"
  fi
done
__PROGRAMM__
systemctl restart '__UNIT__'
__ANTWORTET__
# Up for 3 s after it first shows active, and answering: a bot that crashes
# right after its start (systemd restarts it every 5 s) does not pass, nor one
# whose start takes longer than that and then fails.
laeuft() {
  for _ in $(seq 20); do
    sleep 1
    if systemctl is-active --quiet '__UNIT__'; then
      sleep 3
      if systemctl is-active --quiet '__UNIT__' && antwortet "$port"; then
        return 0
      fi
    fi
  done
  return 1
}
if ! laeuft; then
  for datei in __PROGRAMMDATEIEN__; do
    if [ -f "__ORDNER__/$datei.vorher" ]; then
      mv -f "__ORDNER__/$datei.vorher" "__ORDNER__/$datei"
    fi
  done
  systemctl restart '__UNIT__' || true
  if laeuft; then
    echo "DIENST_STARTET_NICHT"
    exit 7
  fi
  echo "ZURUECK_GESCHEITERT"
  journalctl -u '__UNIT__' -n 12 --no-pager 2>&1 | tail -12
  exit 12
fi
rm -f '__ORDNER__/'*.vorher
if [ -e /opt/korvex-bots/panel/index.html ]; then
__PANEL_SEITE__
fi
# Snippets of earlier versions: the rate limits added, the old text back when nginx refuses.
if [ -f '__SNIPPET__' ] && ! grep -q 'limit_req zone=' '__SNIPPET__'; then
  cp -p '__SNIPPET__' '__SNIPPET__.vorher'
__BREMSE__
  sed -i -E \
    -e 's|^([[:space:]]*)location = /__SLUG__ \{$|&\n\1    limit_req zone=korvex_bots burst=20 nodelay;|' \
    -e 's|^([[:space:]]*)location /__SLUG__/ \{$|&\n\1    limit_req zone=korvex_status burst=60 nodelay;|' \
    '__SNIPPET__'
  if nginx -t >/dev/null 2>&1; then
    systemctl reload nginx
    rm -f '__SNIPPET__.vorher'
  else
    mv -f '__SNIPPET__.vorher' '__SNIPPET__'
    echo "BREMSE_UEBERSPRUNGEN"
  fi
fi
# The bot counts wrong passwords per caller: it needs the caller's address.
if [ -f '__SNIPPET__' ] && ! grep -q 'X-Real-IP' '__SNIPPET__'; then
  cp -p '__SNIPPET__' '__SNIPPET__.vorher'
  # shellcheck disable=SC2016  # nginx variables, not the shell's
  sed -i -E 's|^([[:space:]]*)proxy_set_header Host \$host;$|&\n\1proxy_set_header X-Real-IP $remote_addr;|' '__SNIPPET__'
  if nginx -t >/dev/null 2>&1; then
    systemctl reload nginx
    rm -f '__SNIPPET__.vorher'
  else
    mv -f '__SNIPPET__.vorher' '__SNIPPET__'
  fi
fi
__WAECHTER__
echo "FERTIG"
