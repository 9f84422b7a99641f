set -e
__VORBEREITET__
# Another site already serving /panel is the trader's: the app does not take it over.
if grep -RqsE 'location[[:space:]]+(=[[:space:]]*)?/panel([[:space:]]|/|\{)' /etc/nginx/sites-enabled/ /etc/nginx/conf.d/; then
  echo "WEG_BELEGT"
  exit 8
fi
mkdir -p /opt/korvex-bots/panel
chmod 755 /opt/korvex-bots/panel
__SEITE__
__SPRACHE__
__PANEL_KONFIG__
__PASSWORT__
__BREMSE__
__ORTE__
if ! nginx -t >/dev/null 2>&1; then
  rm -f /etc/nginx/korvex-bots.d/panel.conf
  echo "NGINX_FEHLER"
  exit 5
fi
systemctl reload nginx
__SPERRE__
# Only the panel's own realm counts: a catch-all "/" behind another login answers 401 as well,
# so the status code of the plain request is only reported.
realm=nein
stand=000
for versuch in $(seq 30); do
  if curl -skI 'https://127.0.0.1/panel/' 2>/dev/null | grep -qi 'Korvex-Core Control'; then
    realm=ja
    break
  fi
  stand=$(curl -sk -o /dev/null -w '%{http_code}' 'https://127.0.0.1/panel/' 2>/dev/null || true)
  if [ "$versuch" -lt 30 ]; then sleep 0.5; fi
done
if [ "$realm" != ja ]; then
  echo "WEG_ANTWORTET_NICHT $stand"
  exit 9
fi
__ANMELDUNG__
echo "FERTIG"
