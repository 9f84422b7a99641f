korvex_zertifikat() {
  local KORVEX_ART KORVEX_CB_ORDNER
  if [ -e /etc/nginx/sites-available/korvex-bots ]; then
    KORVEX_ART=eigen
  elif grep -Rqs 'korvex-bots.d' /etc/nginx/sites-enabled/; then
    KORVEX_ART=daneben
  else
    return 0
  fi
  if ss -ltnpH 'sport = :80' | grep -qv nginx; then
    echo "SCHRITT Zertifikat: Port 80 gehoert einem anderen Programm, es bleibt beim eigenen Zertifikat"
    return 0
  fi
  echo "SCHRITT Zertifikat: echtes Zertifikat von Let's Encrypt fuer __HOST__"
  if command -v ufw >/dev/null 2>&1 && ufw status 2>/dev/null | grep -q 'Status: active'; then
    ufw allow 80/tcp >/dev/null 2>&1 || true
    ufw allow 443/tcp >/dev/null 2>&1 || true
  fi
  mkdir -p /var/www/korvex-acme
  # The web server's workers read the challenge files; the script's umask is 077.
  chmod 755 /var/www/korvex-acme
  cat > /etc/nginx/sites-available/korvex-acme <<'KORVEX_ACME'
server {
    listen 80;
    server_name __HOST__;
    location /.well-known/acme-challenge/ { root /var/www/korvex-acme; }
    location / { return 404; }
}
KORVEX_ACME
  ln -sf /etc/nginx/sites-available/korvex-acme /etc/nginx/sites-enabled/korvex-acme
  if nginx -t >/dev/null 2>&1; then
    systemctl reload nginx >/dev/null 2>&1 || true
  else
    rm -f /etc/nginx/sites-enabled/korvex-acme
    return 0
  fi
  if [ ! -x /opt/korvex-certbot/bin/certbot ]; then
    python3 -m venv /opt/korvex-certbot >/dev/null 2>&1 || true
    /opt/korvex-certbot/bin/pip install -q --disable-pip-version-check 'certbot>=5.4' >/dev/null 2>&1 || true
  fi
  if [ ! -x /opt/korvex-certbot/bin/certbot ]; then
    echo "SCHRITT Zertifikat: Werkzeug nicht installierbar, es bleibt beim eigenen Zertifikat"
    return 0
  fi
  # Own folders: a Let's Encrypt set-up the server already has stays untouched.
  KORVEX_CB_ORDNER="--config-dir /etc/korvex-certbot --work-dir /var/lib/korvex-certbot --logs-dir /var/log/korvex-certbot"
  # shellcheck disable=SC2086  # the folders are three option pairs
  if ! /opt/korvex-certbot/bin/certbot certonly $KORVEX_CB_ORDNER --webroot -w /var/www/korvex-acme __ART__ \
    --cert-name korvex --non-interactive --agree-tos --register-unsafely-without-email --keep-until-expiring \
    --deploy-hook 'systemctl reload nginx' >/var/log/korvex-zertifikat.log 2>&1; then
    echo "SCHRITT Zertifikat: Let's Encrypt nicht erreicht, es bleibt beim eigenen Zertifikat"
    return 0
  fi
  if [ "$KORVEX_ART" = eigen ]; then
    cp /etc/nginx/sites-available/korvex-bots /etc/nginx/korvex-bots.vor-zertifikat
    sed -i -e 's|ssl_certificate .*|ssl_certificate     /etc/korvex-certbot/live/korvex/fullchain.pem;|' \
      -e 's|ssl_certificate_key .*|ssl_certificate_key /etc/korvex-certbot/live/korvex/privkey.pem;|' \
      /etc/nginx/sites-available/korvex-bots
    if ! nginx -t >/dev/null 2>&1; then
      cp /etc/nginx/korvex-bots.vor-zertifikat /etc/nginx/sites-available/korvex-bots
      echo "SCHRITT Zertifikat: Nginx nahm es nicht an, es bleibt beim eigenen Zertifikat"
      return 0
    fi
  else
    cat > /etc/nginx/sites-available/korvex-ip <<'KORVEX_IP'
server {
    listen 443 ssl;
    server_name __HOST__;
    ssl_certificate     /etc/korvex-certbot/live/korvex/fullchain.pem;
    ssl_certificate_key /etc/korvex-certbot/live/korvex/privkey.pem;
    include /etc/nginx/korvex-bots.d/*.conf;
}
KORVEX_IP
    ln -sf /etc/nginx/sites-available/korvex-ip /etc/nginx/sites-enabled/korvex-ip
    if ! nginx -t >/dev/null 2>&1; then
      rm -f /etc/nginx/sites-enabled/korvex-ip
      echo "SCHRITT Zertifikat: Nginx nahm es nicht an, die Seite bleibt, wie sie war"
      return 0
    fi
  fi
  cat > /etc/systemd/system/korvex-zertifikat.service <<'KORVEX_DIENST'
__DIENST__
KORVEX_DIENST
  cat > /etc/systemd/system/korvex-zertifikat.timer <<'KORVEX_TIMER'
__TIMER__
KORVEX_TIMER
  systemctl daemon-reload
  systemctl enable --now korvex-zertifikat.timer >/dev/null 2>&1 || true
  systemctl reload nginx >/dev/null 2>&1 || true
  echo "SCHRITT Zertifikat: echtes Zertifikat aktiv, erneuert sich selbst"
}
