"""The throw-away server root itself: what is ready when the command starts,
what the shims do, and that nothing of a run reaches the host or the next run."""
import hashlib
import os
import pathlib
import subprocess
import tempfile
import time
import uuid

import pytest

RUN = pathlib.Path(__file__).resolve().parent / "run"
SKIP_LINE = "fakeroot: skipped (needs root and unshare)\n"
AS_ROOT = os.geteuid() == 0
needs_root = pytest.mark.skipif(not AS_ROOT, reason="the server root needs root")


def fakeroot(script, env=None, check=True):
    """Runs a bash script inside a fresh server root; returns the finished process."""
    done = subprocess.run([str(RUN), "--", "bash", "-c", "set -e\n" + script],
                          capture_output=True, text=True, env=env, timeout=120)
    if check:
        assert done.returncode == 0, done.stdout + done.stderr
    return done


def test_without_root_it_says_skipped_and_exits_77():
    if not AS_ROOT:
        done = subprocess.run([str(RUN), "--", "true"], capture_output=True, text=True, timeout=30)
        assert (done.returncode, done.stdout) == (77, SKIP_LINE)
        return
    # As root: run a copy as the unprivileged user, from a folder that user
    # can reach whatever the folders above the checkout allow.
    with tempfile.TemporaryDirectory() as ordner:
        os.chmod(ordner, 0o755)
        kopie = pathlib.Path(ordner) / "run"
        kopie.write_bytes(RUN.read_bytes())
        kopie.chmod(0o755)
        command = ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--", str(kopie), "--", "true"]
        done = subprocess.run(command, capture_output=True, text=True, timeout=30, cwd=ordner)
    assert (done.returncode, done.stdout) == (77, SKIP_LINE)


@needs_root
def test_the_status_is_the_commands_and_a_command_is_required():
    assert subprocess.run([str(RUN), "--", "sh", "-c", "exit 7"], timeout=60).returncode == 7
    assert subprocess.run([str(RUN), "sh", "-c", "exit 0"], timeout=60).returncode == 0
    assert subprocess.run([str(RUN)], capture_output=True, timeout=60).returncode == 2


@needs_root
def test_sshd_nginx_and_the_auth_log_are_ready():
    out = fakeroot("""
ss -Hltn | awk '{print $4}' | sort
ssh -i "$FAKEROOT_SSH_KEY" -o UserKnownHostsFile="$FAKEROOT_KNOWN_HOSTS" -o BatchMode=yes \
    -o StrictHostKeyChecking=yes root@127.0.0.1 'echo "login $(id -un) $PATH"; wc -c <~/.bashrc'
ssh -i "$FAKEROOT_SSH_KEY" -o UserKnownHostsFile="$FAKEROOT_KNOWN_HOSTS" -o BatchMode=yes \
    -o PasswordAuthentication=yes -o PubkeyAuthentication=no root@127.0.0.1 true 2>/dev/null || echo "no password login"
curl -s http://127.0.0.1/ | grep -o 'Welcome to nginx'
test -f /var/log/auth.log && echo "auth.log"
fail2ban-client --test >/dev/null 2>&1 && echo "fail2ban ok"
""").stdout
    listening = out.split("login")[0].split()
    assert "127.0.0.1:22" in listening and "0.0.0.0:80" in listening
    assert "login root /usr/local/sbin:" in out
    assert "\n0\n" in out  # root's dotfiles are blank
    for line in ("no password login", "Welcome to nginx", "auth.log", "fail2ban ok"):
        assert line in out


@needs_root
def test_systemctl_runs_a_service_as_its_user_and_journalctl_shows_it():
    out = fakeroot("""
useradd --system --no-create-home --shell /usr/sbin/nologin dienstprobe
mkdir -p /opt/probe
cat >/opt/probe/start.sh <<'EOF'
#!/bin/bash
echo "als $(id -un):$(id -gn) in $(pwd) mit $PROBE_WERT und ${FAKEROOT_SSH_KEY:+Schluessel}"
exec sleep 600
EOF
chmod 755 /opt/probe/start.sh
cat >/etc/systemd/system/probe.service <<'EOF'
[Service]
User=dienstprobe
Group=dienstprobe
WorkingDirectory=/opt/probe
Environment=PROBE_WERT=sieben
ExecStart=/opt/probe/start.sh
EOF
systemctl daemon-reload
systemctl enable --now probe
for _ in $(seq 50); do journalctl -u probe -n 5 --no-pager | grep -q als && break; sleep 0.1; done
journalctl -u probe.service -n 5 --no-pager
systemctl is-active probe
systemctl is-enabled --quiet probe && echo enabled
pgrep -u dienstprobe -x sleep >/dev/null && echo "sleep as dienstprobe"
systemctl disable --now probe
systemctl is-active probe || echo "stopped $?"
pgrep -x sleep || echo "no sleep left"
systemctl is-enabled probe || true
touch /run/fakeroot/nostart/probe.service
systemctl start probe
systemctl is-active --quiet probe || echo "nostart kept it down"
cat /run/fakeroot/log
""").stdout
    assert "als dienstprobe:dienstprobe in /opt/probe mit sieben und Schluessel" in out
    for line in ("active", "enabled", "sleep as dienstprobe", "stopped 3", "no sleep left", "disabled",
                 "nostart kept it down", "systemctl enable --now probe", "journalctl -u probe -n 5 --no-pager"):
        assert line + "\n" in out, line


@needs_root
def test_timers_and_fail2ban_are_only_marked_and_nginx_reloads_only_a_good_config():
    out = fakeroot("""
systemctl enable --now korvex-waechter.timer fail2ban
systemctl is-active korvex-waechter.timer
systemctl is-active fail2ban
pgrep -f '[f]ail2ban-server' || echo "no fail2ban process"
echo 'this is not nginx' >/etc/nginx/conf.d/kaputt.conf
systemctl reload nginx || echo "reload refused"
curl -s -o /dev/null -w '%{http_code}\\n' http://127.0.0.1/
rm /etc/nginx/conf.d/kaputt.conf
systemctl reload nginx && echo "reload ok"
""").stdout
    assert out.count("active\n") == 2
    for line in ("no fail2ban process", "reload refused", "200", "reload ok"):
        assert line + "\n" in out, line


@needs_root
def test_the_wait_helper_waits_for_its_condition_and_gives_its_last_status():
    out = fakeroot("""
(sleep 1; touch /run/spaeter) &
fakeroot-warte 60 test -e /run/spaeter && echo "condition met"
start=$SECONDS
fakeroot-warte 1 bash -c 'exit 3' || echo "gave up with $?"
[ $((SECONDS - start)) -lt 30 ] && echo "within its limit"
fakeroot-warte 5 || echo "usage $?"
""").stdout
    for line in ("condition met", "gave up with 3", "within its limit", "usage 2"):
        assert line + "\n" in out, line


@needs_root
def test_apt_get_and_python_and_the_venv_shim():
    out = fakeroot("""
apt-get install -y fail2ban && echo "apt 0"
echo 100 >/run/fakeroot/apt-get.rc
apt-get update || echo "apt $?"
python3 -c 'import sys; print(sys.executable)'
python3 -m venv /opt/umgebung
/opt/umgebung/bin/python -c 'import os, sys, fastapi; print("stubs" if os.environ["FAKEROOT_STUBS"] in sys.path else "no stubs")'
/opt/umgebung/bin/pip install -q requests && echo "pip 0"
test -e /opt/umgebung/bin/certbot || echo "no certbot outside"
python3 -m venv /opt/korvex-certbot
/opt/korvex-certbot/bin/certbot certonly -d 198.51.100.7 --cert-name korvex --config-dir /etc/korvex-certbot \
    2>/dev/null || echo "certbot fails by default"
echo issue >/run/fakeroot/certbot
/opt/korvex-certbot/bin/certbot certonly --config-dir /etc/korvex-certbot --webroot -w /var/www/html \
    -d bots.example.test --cert-name korvex --deploy-hook 'echo hook ran'
openssl verify -CAfile /run/fakeroot/test-ca.pem /etc/korvex-certbot/live/korvex/fullchain.pem
openssl x509 -in /etc/korvex-certbot/live/korvex/fullchain.pem -noout -ext subjectAltName
stat -c %a /etc/korvex-certbot/live/korvex/privkey.pem
cat /run/fakeroot/log
""").stdout
    for line in ("apt 0", "apt 100", "/usr/bin/python3", "stubs", "pip 0", "no certbot outside",
                 "certbot fails by default", "hook ran", "/etc/korvex-certbot/live/korvex/fullchain.pem: OK",
                 "    DNS:bots.example.test", "600", "apt-get install -y fail2ban", "pip install -q requests",
                 "python3 -m venv /opt/umgebung"):
        assert line + "\n" in out, line


def host_snapshot():
    """What a run must leave as it was: accounts, the overlaid trees' listings, root's dotfiles."""
    digest = hashlib.sha256()
    for path in ("/etc/passwd", "/etc/group", "/etc/shadow", "/root/.bashrc", "/root/.profile"):
        if os.path.exists(path):
            digest.update(pathlib.Path(path).read_bytes())
    for top in ("/etc/nginx", "/etc/systemd/system", "/opt", "/usr/local/sbin", "/usr/share", "/var/log", "/run"):
        for root, dirs, files in os.walk(top):
            dirs[:] = [d for d in dirs if not (top == "/run" and d in ("user", "lock"))]
            digest.update(root.encode())
            for name in sorted(dirs + files):
                digest.update(name.encode())
    return digest.hexdigest()


def processes_with(marker, whole=None):
    """Process ids whose command line holds the marker (or, with whole, is exactly that argument list)."""
    found = []
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                cmdline = pathlib.Path("/proc", pid, "cmdline").read_bytes()
            except OSError:
                continue
            if (cmdline == b"\0".join(a.encode() for a in whole) + b"\0") if whole else marker.encode() in cmdline:
                found.append(pid)
    return found


@needs_root
def test_a_run_leaves_the_host_as_it_was_and_the_next_run_starts_clean():
    marker = "600.%d" % uuid.uuid4().int  # a sleep time no one else uses
    sleeper = ["/bin/sleep", marker]
    before = host_snapshot()
    license_mode = os.stat("/usr/share/common-licenses/GPL-3").st_mode & 0o777
    with tempfile.TemporaryDirectory() as tmp:
        env = dict(os.environ, TMPDIR=tmp)
        fakeroot(f"""
id -u korvex >/dev/null 2>&1 || useradd --system --no-create-home --home-dir /opt/korvex-bots --shell /usr/sbin/nologin korvex
mkdir -p /opt/korvex-bots/abc /etc/nginx/korvex-bots.d
echo 'location /abc/ {{ return 204; }}' >/etc/nginx/korvex-bots.d/abc.conf
printf '[Service]\\nExecStart=/bin/sleep {marker}\\n' >/etc/systemd/system/korvex-bot-abc.service
systemctl enable --now korvex-bot-abc
setsid /bin/sleep {marker} </dev/null >/dev/null 2>&1 &
echo "sshd" >>/root/.bashrc
chmod 000 /opt/korvex-bots/../../usr/share/common-licenses/GPL-3
touch /usr/share/{marker}
for _ in $(seq 100); do [ "$(pgrep -cx sleep)" = 2 ] && break; sleep 0.05; done
[ "$(pgrep -cx sleep)" = 2 ]
""", env=env)
        assert os.listdir(tmp) == []  # the upper layers are gone
    assert processes_with(marker, sleeper) == []
    assert host_snapshot() == before
    assert os.stat("/usr/share/common-licenses/GPL-3").st_mode & 0o777 == license_mode
    assert not os.path.exists("/usr/share/" + marker)

    out = fakeroot("""
id -u korvex 2>/dev/null || echo "no korvex"
test -e /opt/korvex-bots || echo "no bots"
test -e /etc/systemd/system/korvex-bot-abc.service || echo "no unit"
wc -c </root/.bashrc
wc -l </run/fakeroot/log
""").stdout
    assert out == "no korvex\nno bots\nno unit\n0\n0\n"


@needs_root
def test_fakeroot_keep_holds_the_upper_layers():
    with tempfile.TemporaryDirectory() as keep:
        env = dict(os.environ, FAKEROOT_KEEP=keep)
        fakeroot("mkdir -p /opt/korvex-bots && echo behalten >/opt/korvex-bots/datei", env=env)
        assert pathlib.Path(keep, "opt", "upper", "korvex-bots", "datei").read_text() == "behalten\n"
        refused = fakeroot("true", env=env, check=False)
        assert refused.returncode == 2 and "not empty" in refused.stderr


@needs_root
def test_chromium_runs_inside():
    out = fakeroot("chromium --headless --no-sandbox --disable-gpu --no-first-run --dump-dom http://127.0.0.1/ "
                   "2>/dev/null").stdout
    assert "Welcome to nginx" in out


def test_the_entry_and_its_shims_are_shellcheck_clean():
    shims = sorted(str(p) for p in (RUN.parent / "shims").iterdir())
    done = subprocess.run(["shellcheck", "-x", "-P", "SCRIPTDIR", str(RUN)] + shims,
                          capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stdout


@needs_root
def test_stopping_the_entry_ends_everything_inside():
    marker = "600.%d" % uuid.uuid4().int
    sleepers = ["sleep", marker]
    with tempfile.TemporaryDirectory() as tmp:
        entry = subprocess.Popen([str(RUN), "--", "bash", "-c", f"setsid sleep {marker} & exec sleep {marker}"],
                                 env=dict(os.environ, TMPDIR=tmp))
        for _ in range(300):
            if len(processes_with(marker, sleepers)) == 2:
                break
            time.sleep(0.02)
        assert len(processes_with(marker, sleepers)) == 2
        entry.terminate()
        assert entry.wait(timeout=30) != 0
        assert os.listdir(tmp) == []
        for _ in range(300):
            if not processes_with(marker):
                break
            time.sleep(0.02)
        assert processes_with(marker) == []  # the sleepers and the namespace's own processes
