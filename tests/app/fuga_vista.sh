#!/usr/bin/env bash
# Runs the program that leaks on purpose under TAplicacion::OnInit and passes
# when the leak check reports that leak, through the suppressions in force.
set -u
programa=$1
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# The start's version check is refused at once: nothing listens on port 1.
mkdir -p "$home/.pralix/softphone"
echo "servidor_version = 127.0.0.1:1" > "$home/.pralix/softphone/servicio.conf"
salida=$(HOME=$home TMPDIR=$home ASAN_OPTIONS=detect_leaks=1 "$programa" 2>&1)
if grep -q 'ERROR: LeakSanitizer: detected memory leaks' <<<"$salida" &&
   grep -q 'fuga_a_proposito' <<<"$salida" && grep -q 'TAplicacion::OnInit' <<<"$salida"; then
  exit 0
fi
echo "the leak made under TAplicacion::OnInit was not reported:"
echo "$salida"
exit 1
