# Sourced by the SFTP benchmarks: makes the work folder $work (named after $bench_name, removed
# on exit with sshd stopped), defines `seconds COMMAND...` (elapsed seconds on stdout), starts
# sshd on a free port of 127.0.0.1 with fresh host and client keys, and writes "$work/ssh" (an
# ssh that reaches it as host vf-bench with the cipher $cipher). Exits 0 with a reason when sshd
# cannot start.
work=$(mktemp -d "${TMPDIR:-/tmp}/vf-${bench_name}-bench.XXXXXX")
sshd_pid=""
cleanup() {
    [ -z "$sshd_pid" ] || kill "$sshd_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

seconds() { # command... -> elapsed seconds on stdout
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    python3 -c "print($end - $start)"
}

ssh-keygen -q -t ed25519 -N '' -f "$work/host_ed25519"
ssh-keygen -q -t ed25519 -N '' -f "$work/client_key"
cp "$work/client_key.pub" "$work/authorized_keys"
chmod 600 "$work/authorized_keys"
echo "vf-bench $(cut -d' ' -f1,2 "$work/host_ed25519.pub")" >"$work/known_hosts"
[ "$(id -u)" != 0 ] || mkdir -p /run/sshd
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$work/sshd_config" <<CONF
ListenAddress 127.0.0.1
Port $port
HostKey $work/host_ed25519
PidFile none
UsePAM no
StrictModes no
PasswordAuthentication no
KbdInteractiveAuthentication no
PermitRootLogin prohibit-password
AuthorizedKeysFile $work/authorized_keys
Subsystem sftp /usr/lib/openssh/sftp-server
CONF
cat >"$work/ssh_config" <<CONF
Host vf-bench
  HostName 127.0.0.1
  Port $port
  HostKeyAlias vf-bench
  IdentityFile $work/client_key
  IdentitiesOnly yes
  IdentityAgent none
  UserKnownHostsFile $work/known_hosts
  GlobalKnownHostsFile /dev/null
  StrictHostKeyChecking yes
  Ciphers $cipher
CONF
printf '#!/bin/sh\nexec /usr/bin/ssh -F %s "$@"\n' "$work/ssh_config" >"$work/ssh"
chmod 700 "$work/ssh"
/usr/sbin/sshd -D -e -f "$work/sshd_config" 2>"$work/sshd.log" &
sshd_pid=$!
for _ in $(seq 50); do grep -q "Server listening" "$work/sshd.log" && break; sleep 0.1; done
grep -q "Server listening" "$work/sshd.log" || { echo "skipped: sshd did not start: $(cat "$work/sshd.log")" >&2; exit 0; }
