#!/usr/bin/env bash
# The phone against a standard SIP server and a standard user agent, all on
# 127.0.0.1: kamailio as registrar and proxy (the phone over TLS, baresip
# over UDP), baresip as user 600111222 with G.711 only. The phone
# (telefono_sip, given as the only argument) registers with digest, calls
# baresip and hangs up; then baresip calls the phone, the phone answers and
# baresip hangs up.
#
# Needs the Debian packages kamailio, kamailio-tls-modules and baresip, root
# (kamailio runs as its own user), openssl and python3; without them it exits
# with 77, ctest's skip code. Everything runs in a temporary folder with a
# test CA made here; every wait has a time-out; only the processes started
# here are stopped, by their pids.
set -euo pipefail

SALTA=77
aqui=$(cd "$(dirname "$0")" && pwd)
telefono=${1:-}

salta() {
    echo "SKIP: $*"
    exit $SALTA
}

[ -x "$telefono" ] || { echo "uso: $0 RUTA/telefono_sip" >&2; exit 2; }
for programa in kamailio baresip openssl python3 runuser; do
    command -v "$programa" >/dev/null || salta "falta $programa (paquetes Debian: kamailio kamailio-tls-modules baresip)"
done
modulos=$(dirname "$(find /usr/lib -path '*kamailio/modules/tls.so' 2>/dev/null | head -n 1)")
[ -f "$modulos/tls.so" ] || salta "falta el modulo tls de kamailio (paquete kamailio-tls-modules)"
modulos_baresip=$(dirname "$(find /usr/lib -path '*baresip/modules/g711.so' 2>/dev/null | head -n 1)")
[ -f "$modulos_baresip/g711.so" ] || salta "faltan los modulos de baresip (paquete baresip)"
[ "$(id -u)" = 0 ] || salta "kamailio se arranca como su propio usuario: hace falta root"
id kamailio >/dev/null 2>&1 || salta "no existe el usuario kamailio"

dir=$(mktemp -d /tmp/pralix-interop.XXXXXX)
pids=()
pid_kamailio=""
termina() {
    local r=$?
    for p in "${pids[@]}"; do
        kill -TERM "$p" 2>/dev/null || true
    done
    if [ -n "$pid_kamailio" ]; then
        kill -TERM "$pid_kamailio" 2>/dev/null || true
    fi
    for p in "${pids[@]}" $pid_kamailio; do
        for _ in $(seq 50); do
            kill -0 "$p" 2>/dev/null || break
            sleep 0.1
        done
        kill -KILL "$p" 2>/dev/null || true
    done
    if [ "$r" != 0 ] && [ "$r" != "$SALTA" ]; then
        for f in kamailio.log baresip.log telefono.log; do
            [ -f "$dir/$f" ] && { echo "===== $f"; tail -n 80 "$dir/$f"; }
        done
    fi
    rm -rf "$dir"
    exit "$r"
}
trap termina EXIT

# Waits up to $1 seconds for pattern $3 in file $2.
espera() {
    local plazo=$1 fichero=$2 patron=$3
    for _ in $(seq $((plazo * 10))); do
        grep -Eq "$patron" "$fichero" 2>/dev/null && return 0
        sleep 0.1
    done
    echo "FALLO: en ${plazo} s no aparece /$patron/ en $(basename "$fichero")" >&2
    return 1
}

puerto_libre() {
    python3 -c 'import socket,sys; s=socket.socket(socket.AF_INET, getattr(socket, sys.argv[1])); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])' "$1"
}

dominio=pralix.example
puerto_tls=$(puerto_libre SOCK_STREAM)
puerto_udp=$(puerto_libre SOCK_DGRAM)
puerto_baresip=$(puerto_libre SOCK_DGRAM)
puerto_cons=$(puerto_libre SOCK_DGRAM)

# The test CA and the server's certificate for 127.0.0.1.
k="$dir/kamailio"
mkdir -p "$k/db" "$k/run"
openssl req -x509 -newkey rsa:2048 -nodes -days 1 -subj "/CN=Pralix interop CA" \
    -keyout "$dir/ca.key" -out "$dir/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" -keyout "$k/servidor.key" -out "$dir/servidor.csr" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n' > "$dir/ext.cnf"
openssl x509 -req -in "$dir/servidor.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial -days 1 \
    -extfile "$dir/ext.cnf" -out "$k/servidor.pem" 2>/dev/null

# Accounts: plain passwords, ha1 computed by kamailio (its columns nullable).
cat > "$k/db/version" <<EOF
table_name(string) table_version(int)
subscriber:7
EOF
cat > "$k/db/subscriber" <<EOF
id(int,auto) username(string) domain(string) password(string) ha1(string,null) ha1b(string,null)
1:600111111:127.0.0.1:clave1::
2:600111222:127.0.0.1:clave2::
EOF
rellena() {
    sed -e "s|@DIR@|$k|g" -e "s|@DOMINIO@|$dominio|g" -e "s|@PUERTO_UDP@|$puerto_udp|g" \
        -e "s|@PUERTO_TLS@|$puerto_tls|g" -e "s|@MODULOS@|$modulos/|g" "$1"
}
rellena "$aqui/kamailio.cfg.in" > "$k/kamailio.cfg"
rellena "$aqui/tls.cfg.in" > "$k/tls.cfg"
chmod 755 "$dir"
chown -R kamailio "$k"

runuser -u kamailio -- kamailio -f "$k/kamailio.cfg" -DD -E -P "$k/run/kamailio.pid" -Y "$k/run" \
    > "$dir/kamailio.log" 2>&1 &
pids+=($!)
espera 10 "$k/run/kamailio.pid" '^[0-9]+' || exit 1
pid_kamailio=$(cat "$k/run/kamailio.pid")
# Ready once it listens on TLS.
for _ in $(seq 100); do
    python3 -c 'import socket,sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 0.2).close()' \
        "$puerto_tls" 2>/dev/null && break
    sleep 0.1
done

# baresip, headless: console commands over UDP, a sine as microphone, no player.
b="$dir/baresip"
mkdir -p "$b"
cat > "$b/config" <<EOF
sip_listen 127.0.0.1:$puerto_baresip
net_interface 127.0.0.1
module_path $modulos_baresip
module g711.so
module ausine.so
module aubridge.so
module cons.so
module_app account.so
module_app menu.so
audio_source ausine,440
audio_player aubridge,nul
audio_alert aubridge,nul
ausrc_srate 48000
ausrc_channels 2
cons_listen 127.0.0.1:$puerto_cons
EOF
cat > "$b/accounts" <<EOF
<sip:600111222@127.0.0.1:$puerto_udp;transport=udp>;auth_pass=clave2;regint=600;audio_codecs=PCMA,PCMU;answermode=auto;medianat=;sipnat=
EOF
baresip -f "$b" > "$dir/baresip.log" 2>&1 &
pids+=($!)
espera 15 "$dir/baresip.log" '600111222.*(200 OK|[Rr]egister)' || exit 1
consola() {
    python3 -c 'import socket,sys; socket.socket(socket.AF_INET, socket.SOCK_DGRAM).sendto(sys.argv[2].encode() + b"\n", ("127.0.0.1", int(sys.argv[1])))' \
        "$puerto_cons" "$1"
}

# The phone, in a private HOME whose service configuration names kamailio.
h="$dir/home"
mkdir -p "$h/.pralix/softphone"
cat > "$h/.pralix/softphone/servicio.conf" <<EOF
servidor_sip = 127.0.0.1
certificado_ca = $dir/ca.pem
dominios_sip = $dominio
dominio_sip = $dominio
EOF
HOME="$h" "$telefono" --puerto "$puerto_tls" --segundos 40 --llama 600111222 --contesta --cuelga 3 \
    600111111:clave1 > "$dir/telefono.log" 2>&1 &
pids+=($!)

# 1. Registration with digest, then the phone's call to baresip, hung up by the phone.
espera 10 "$dir/telefono.log" 'usuario 1 \(600111111\) registrado' || exit 1
espera 10 "$dir/telefono.log" 'resultado 200, establecida' || exit 1
espera 10 "$dir/telefono.log" 'colgamos \(1\)' || exit 1
espera 10 "$dir/baresip.log" '(terminated|closed)' || exit 1
echo "OK: el telefono se registra y llama a baresip"

# 2. baresip calls the phone, the phone answers, baresip hangs up.
consola "/dial sip:600111111@127.0.0.1:$puerto_udp"
espera 10 "$dir/telefono.log" 'resultado 10 .*contestada' || exit 1
sleep 1
consola "/hangup"
espera 10 "$dir/telefono.log" 'resultado 20, cortada' || exit 1
echo "OK: baresip llama al telefono y cuelga"
