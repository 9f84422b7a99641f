set -e
export DEBIAN_FRONTEND=noninteractive
__ZERTIFIKAT__
pakete=""
command -v nginx >/dev/null 2>&1 || pakete="$pakete nginx"
python3 -c 'import ensurepip, venv' >/dev/null 2>&1 || pakete="$pakete python3-venv"
command -v openssl >/dev/null 2>&1 || pakete="$pakete openssl"
command -v curl >/dev/null 2>&1 || pakete="$pakete curl"
if [ -n "$pakete" ]; then
  echo "SCHRITT Pakete:$pakete"
  apt-get update -qq
  # shellcheck disable=SC2086  # one word per package
  apt-get install -y -qq $pakete >/dev/null
fi
mkdir -p /opt/korvex-bots
if [ ! -x /opt/korvex-bots/venv/bin/python ]; then
  echo "SCHRITT Python-Umgebung"
  python3 -m venv /opt/korvex-bots/venv
fi
__ANFORDERUNGEN__
# Every run: the packages move to the newest version the ranges allow, so an
# old installed version below a raised floor does not stay.
echo "SCHRITT Python-Pakete"
/opt/korvex-bots/venv/bin/pip install -q --disable-pip-version-check --upgrade -r /opt/korvex-bots/requirements.txt
__WAECHTER__
mkdir -p __SNIPPETS__
if grep -Rqs 'korvex-bots.d' /etc/nginx/sites-enabled/ /etc/nginx/conf.d/; then
  echo "SCHRITT Nginx schon eingebunden"
  korvex_zertifikat
  echo "FERTIG"
  exit 0
fi
# The first enabled site that already serves HTTPS gets the bots; dangling links are skipped.
SEITE=""
for eintrag in /etc/nginx/sites-enabled/*; do
  [ -e "$eintrag" ] || continue
  ziel=$(readlink -f "$eintrag")
  if grep -Eq '^[[:space:]]*listen[[:space:]]+443' "$ziel"; then
    SEITE=$ziel
    break
  fi
done
if [ -n "$SEITE" ]; then
  # Outside sites-enabled: nginx would load a copy there as a second site.
  mkdir -p /etc/nginx/korvex-sicherungen
  SICHERUNG="/etc/nginx/korvex-sicherungen/$(basename "$SEITE").vor-korvex-$(date +%Y%m%d%H%M%S)"
  cp "$SEITE" "$SICHERUNG"
  echo "SCHRITT Nginx: Einbindung in $SEITE (Sicherung $SICHERUNG)"
  sed -i '0,/^[[:space:]]*listen[[:space:]]\+443/{//a\
    include __SNIPPETS__/*.conf;
}' "$SEITE"
  if ! nginx -t >/dev/null 2>&1; then
    cp "$SICHERUNG" "$SEITE"
    echo "FEHLER Nginx-Pruefung - Einbindung zurueckgenommen"
    exit 5
  fi
else
  echo "SCHRITT Nginx: eigene Seite mit Zertifikat"
  mkdir -p /etc/ssl/korvex
  if [ ! -e /etc/ssl/korvex/bots.crt ]; then
    openssl req -x509 -nodes -newkey rsa:2048 -days 3650 -subj "/CN=korvex-core" \
      -keyout /etc/ssl/korvex/bots.key -out /etc/ssl/korvex/bots.crt 2>/dev/null
  fi
  chmod 600 /etc/ssl/korvex/bots.key
  cat > /etc/nginx/sites-available/korvex-bots <<'__ENDE__'
server {
    listen 443 ssl;
    server_name _;
    ssl_certificate     /etc/ssl/korvex/bots.crt;
    ssl_certificate_key /etc/ssl/korvex/bots.key;
    include __SNIPPETS__/*.conf;
}
__ENDE__
  ln -sf /etc/nginx/sites-available/korvex-bots /etc/nginx/sites-enabled/korvex-bots
  if ! nginx -t >/dev/null 2>&1; then
    rm -f /etc/nginx/sites-enabled/korvex-bots
    echo "FEHLER Nginx-Pruefung - eigene Seite zurueckgenommen"
    exit 5
  fi
fi
systemctl reload nginx
korvex_zertifikat
__ABDRUCK__
echo "FERTIG"
