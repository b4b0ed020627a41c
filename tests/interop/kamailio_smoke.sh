#!/usr/bin/env bash
# The phone against a standard SIP server and a standard user agent, all on
# 127.0.0.1: kamailio as registrar and proxy (the phone over TLS, baresip
# over UDP), baresip as user 600111222 with G.711 only. The phone
# (telefono_sip, given as the only argument) registers with digest, calls
# baresip, holds and resumes the call, baresip holds and resumes it too, and
# the phone hangs up; then baresip calls the phone, the phone answers and
# baresip hangs up; then baresip calls again, holds and resumes that call,
# and the phone hangs up; last baresip calls once more, the session is
# refreshed with an UPDATE, and the phone hangs up.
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
for programa in kamailio kamcmd baresip openssl python3 runuser; do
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
        for f in kamailio.log baresip.log telefono.log antigua.log; do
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

dominio=pralix.example
# Free ports, all from one interpreter (its start is slow on a loaded machine):
# TLS for kamailio, then UDP for kamailio, baresip and baresip's console.
# baresip listens on TCP as well as UDP on its SIP and console ports (its
# console is lost when either is taken), so each port is free on both; all
# are drawn below the kernel's range for outgoing connections, which other
# programs on the machine take from at any moment, and below the phone's RTP
# ports.
read -r puerto_tls puerto_udp puerto_baresip puerto_cons < <(python3 -c '
import random, socket
def libre(tomados):
    while True:
        p = random.randrange(20000, 26000)
        # Nor next to one drawn: a console drawn on the port after baresip SIP
        # port found it taken on TCP as baresip started, most likely by baresip.
        if any(abs(p - t) <= 1 for t in tomados):
            continue
        ss = []
        try:
            for t in (socket.SOCK_STREAM, socket.SOCK_DGRAM):
                s = socket.socket(socket.AF_INET, t)
                ss.append(s)
                s.bind(("127.0.0.1", p))
            return p
        except OSError:
            pass
        finally:
            for s in ss:
                s.close()
puertos = []
for _ in range(4):
    puertos.append(libre(puertos))
print(*puertos)')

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
3:600111333:127.0.0.1:clave3::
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
espera 30 "$k/run/kamailio.pid" '^[0-9]+' || exit 1
pid_kamailio=$(cat "$k/run/kamailio.pid")
# Ready once it listens on TLS.
for _ in $(seq 300); do
    (exec 3<>"/dev/tcp/127.0.0.1/$puerto_tls") 2>/dev/null && break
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
espera 30 "$dir/baresip.log" '600111222.*(200 OK|[Rr]egister)' || exit 1
consola() {
    printf '%s\n' "$1" > "/dev/udp/127.0.0.1/$puerto_cons"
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
# The phone hangs up a call baresip has held and resumed a second after the
# resume, and the call it places after 20 s at the latest (a bound only: that
# call is held by baresip well before); any other call baresip makes is ended
# by baresip alone, so that the two hang-ups never cross.
HOME="$h" "$telefono" --puerto "$puerto_tls" --segundos 180 --llama 600111222 --contesta --cuelga-salientes 20 \
    --retiene 1 --cuelga-retomadas 1 --cuelga-refrescadas 2 600111111:clave1 > "$dir/telefono.log" 2>&1 &
pids+=($!)

# Lines of baresip's log after the first n: what one flow added.
desde() {
    tail -n "+$(($1 + 1))" "$dir/baresip.log"
}
lineas_baresip() {
    wc -l < "$dir/baresip.log"
}
# A call whose 200 got no ACK ends in baresip with "Connection timed out".
sin_tiempo_agotado() {
    if desde "$1" | grep -q 'Connection timed out'; then
        echo "FALLO: baresip no vio el ACK del 200 ($2)" >&2
        return 1
    fi
}

# baresip's hold or resume ($1) of its current call, until the phone has
# answered it ($2 in the phone's log after its first $3 lines): a command
# that met a transaction still open is given again, a few times.
manda_hasta() {
    local orden=$1 patron=$2 antes=$3
    for _ in $(seq 10); do
        consola "$orden"
        for _ in $(seq 30); do
            tail -n "+$((antes + 1))" "$dir/telefono.log" | grep -Eq "$patron" && return 0
            sleep 0.1
        done
    done
    echo "FALLO: el telefono no contesta a $orden de baresip" >&2
    return 1
}
lineas_telefono() {
    wc -l < "$dir/telefono.log"
}

# Waits up to $1 seconds for pattern $3 among the lines baresip logged after
# the first $2.
espera_baresip() {
    local plazo=$1 antes=$2 patron=$3
    for _ in $(seq $((plazo * 10))); do
        desde "$antes" | grep -Eq "$patron" && return 0
        sleep 0.1
    done
    echo "FALLO: en ${plazo} s no aparece /$patron/ en baresip.log" >&2
    return 1
}

# The far end's hold and resume of the current call: each re-INVITE is
# answered 200 and the call stays up; the phone hangs up a second later and
# baresip ends its side on that BYE.
retiene_baresip() {
    local que=$1 antes_b=$2 t
    t=$(lineas_telefono)
    manda_hasta "/hold" 'resultado 40, el otro la retiene' "$t" || return 1
    t=$(lineas_telefono)
    manda_hasta "/resume" 'resultado 40, el otro la retoma' "$t" || return 1
    espera_baresip 30 "$antes_b" '(terminated|closed)' || return 1
    if desde "$antes_b" | grep -Eq 'Request Timeout|Not Acceptable'; then
        echo "FALLO: baresip no vio el 200 de un re-INVITE ($que)" >&2
        return 1
    fi
    sin_tiempo_agotado "$antes_b" "$que" || return 1
}

# 1. Registration with digest, then the phone's call to baresip, held and
# resumed by the phone, then by baresip (its re-INVITEs reach the phone
# through kamailio's Record-Route), then hung up by the phone; baresip saw
# the ACK of its 200 (the call is established there) and ends the call on
# the BYE: a BYE numbered below the re-INVITEs would get 500 and leave
# baresip in the call.
antes=$(lineas_baresip)
espera 30 "$dir/telefono.log" 'usuario 1 \(600111111\) registrado' || exit 1
espera 30 "$dir/telefono.log" 'resultado 200, establecida' || exit 1
espera_baresip 30 "$antes" '[Ee]stablished' || exit 1
espera 30 "$dir/telefono.log" 'en espera \(1\)' || exit 1
espera 30 "$dir/telefono.log" 'recuperada \(1\)' || exit 1
retiene_baresip "llamada del telefono retenida" "$antes" || exit 1
if [ "$(grep -c 'colgamos' "$dir/telefono.log")" != 1 ]; then
    echo "FALLO: el telefono no colgo su llamada retenida y retomada" >&2
    exit 1
fi
echo "OK: el telefono se registra, llama a baresip, pone la llamada en espera y la recupera, baresip la retiene y la retoma, y el telefono cuelga"

# 2. baresip calls the phone, the phone answers, baresip hangs up once its
# side is established (the phone's 200 and baresip's ACK), and the phone
# sees baresip's BYE.
antes=$(lineas_baresip)
consola "/dial sip:600111111@127.0.0.1:$puerto_udp"
espera 30 "$dir/telefono.log" 'resultado 10 .*contestada' || exit 1
espera_baresip 30 "$antes" '[Ee]stablished' || { echo "FALLO: la llamada de baresip no se establece" >&2; exit 1; }
consola "/hangup"
espera 30 "$dir/telefono.log" 'resultado 20, cortada' || exit 1
sin_tiempo_agotado "$antes" "llamada de baresip" || exit 1
if [ "$(grep -c 'colgamos' "$dir/telefono.log")" != 1 ]; then
    echo "FALLO: el telefono colgo la llamada que colgaba baresip" >&2
    exit 1
fi
echo "OK: baresip llama al telefono y cuelga"

# 3. baresip calls the phone, the phone answers, baresip holds and resumes
# the call, and the phone hangs up.
antes=$(lineas_baresip)
t=$(lineas_telefono)
consola "/dial sip:600111111@127.0.0.1:$puerto_udp"
espera_baresip 30 "$antes" '[Ee]stablished' || { echo "FALLO: la llamada de baresip no se establece" >&2; exit 1; }
tail -n "+$((t + 1))" "$dir/telefono.log" | grep -q 'resultado 10 .*contestada' || { echo "FALLO: el telefono no contesto" >&2; exit 1; }
retiene_baresip "llamada de baresip retenida" "$antes" || exit 1
if [ "$(grep -c 'colgamos' "$dir/telefono.log")" != 2 ]; then
    echo "FALLO: el telefono no colgo la llamada retenida y retomada" >&2
    exit 1
fi
echo "OK: baresip llama al telefono, retiene y retoma la llamada, y el telefono cuelga"

# 4. The hold of old: a far end of our own (retencion_antigua.py, user
# 600111333 over UDP) calls the phone, sends a re-INVITE and its CANCEL at
# once (the call goes on; kamailio keeps a CANCEL back until a provisional
# answer, which the phone's 200 to a re-INVITE never follows, and answers it
# itself), holds the call with a re-INVITE whose
# connection address is 0.0.0.0 and resumes it at its address, each answered
# 200 (the hold "a=recvonly", the resume "a=sendrecv"), sends speech, and the
# phone hangs up a second after the resume.
retencion_antigua() {
    local t
    t=$(lineas_telefono)
    if ! python3 "$aqui/retencion_antigua.py" "$puerto_udp" 600111333 clave3 600111111 30 > "$dir/antigua.log" 2>&1; then
        echo "FALLO: la retencion con c=0.0.0.0" >&2
        return 1
    fi
    cat "$dir/antigua.log"
    local nuevas
    nuevas=$(tail -n "+$((t + 1))" "$dir/telefono.log")
    if ! grep -q 'resultado 40, el otro la retiene' <<< "$nuevas" || ! grep -q 'resultado 40, el otro la retoma' <<< "$nuevas"; then
        echo "FALLO: el telefono no vio la retencion con c=0.0.0.0 y su vuelta" >&2
        return 1
    fi
    if [ "$(grep -c 'colgamos' <<< "$nuevas")" != 1 ]; then
        echo "FALLO: el telefono no colgo la llamada retenida con c=0.0.0.0 y retomada" >&2
        return 1
    fi
}
retencion_antigua || exit 1
echo "OK: un otro lado retiene con c=0.0.0.0 y retoma, se habla, y el telefono cuelga"

# 5. baresip calls the phone, the phone answers, and the far end's side
# refreshes the session with an UPDATE without SDP, as a PBX's session
# timer does (sent by kamailio in baresip's place, through its control
# socket, on the dialog kamailio logged): the phone answers 200 and the call
# goes on, baresip's RTP flowing, until the phone hangs up two seconds
# later and baresip ends its side on that BYE.
refresco_update() {
    local antes t callid de a destino etiqueta cabeceras
    antes=$(lineas_baresip)
    t=$(lineas_telefono)
    consola "/dial sip:600111111@127.0.0.1:$puerto_udp"
    espera_baresip 30 "$antes" '[Ee]stablished' || { echo "FALLO: la llamada de baresip no se establece" >&2; return 1; }
    # The last dialog kamailio saw set up: its Call-ID, both tags and the
    # phone's TLS connection.
    read -r callid de a destino < <(grep -o 'DIALOGO [^ ]* de .* a .* por .*' "$dir/kamailio.log" | tail -n 1 |
        sed -E 's/^DIALOGO ([^ ]*) de ([^ ]*) a ([^ ]*) por ([^ ]*)$/\1 \2 \3 \4/')
    etiqueta=$(grep -o "DIALOGO $callid contestado tag=.*" "$dir/kamailio.log" | tail -n 1 | sed 's/.*tag=//')
    [ -n "$callid" ] && [ -n "$etiqueta" ] && [ -n "$destino" ] || { echo "FALLO: kamailio no registro el dialogo" >&2; return 1; }
    cabeceras=$(printf 'From: %s\r\nTo: %s;tag=%s\r\nCall-ID: %s\r\nCSeq: 9000 UPDATE\r\nContact: <sip:600111222@127.0.0.1:%s>\r\nSession-Expires: 90;refresher=uac\r\nContent-Type: application/sdp' \
        "$de" "$a" "$etiqueta" "$callid" "$puerto_baresip")
    # kamailio's request wants a Content-Type even without a body; the
    # line end is the one the command's output lost.
    cabeceras+=$'\r\n'
    kamcmd -s "unix:$k/run/kamailio.ctl" tm.t_uac_start UPDATE "sip:600111111@127.0.0.1" "$destino" "." \
        "$cabeceras" > "$dir/kamcmd.log" 2>&1 ||
        { echo "FALLO: kamcmd no manda el UPDATE" >&2; cat "$dir/kamcmd.log" >&2; return 1; }
    espera 10 "$dir/kamailio.log" 'SIP <-- 200 OK CSeq 9000 UPDATE' || { cat "$dir/kamcmd.log" >&2; return 1; }
    tail -n "+$((t + 1))" "$dir/telefono.log" | grep -q 'UPDATE del otro lado' ||
        { echo "FALLO: el telefono no vio el UPDATE" >&2; return 1; }
    espera_baresip 30 "$antes" '(terminated|closed)' || return 1
    tail -n "+$((t + 1))" "$dir/telefono.log" | grep -q 'colgamos' ||
        { echo "FALLO: la llamada no sigue hasta que cuelga el telefono" >&2; return 1; }
    sin_tiempo_agotado "$antes" "llamada refrescada con UPDATE" || return 1
}
refresco_update || exit 1
if [ "$(grep -c 'colgamos' "$dir/telefono.log")" != 4 ]; then
    echo "FALLO: el telefono no colgo la llamada refrescada" >&2
    exit 1
fi
echo "OK: baresip llama al telefono, la sesion se refresca con UPDATE, la llamada sigue y el telefono cuelga"

# The exchange of every flow, as kamailio saw it.
echo "===== SIP"
grep -o 'SIP <--.*' "$dir/kamailio.log" | grep -v REGISTER || true
