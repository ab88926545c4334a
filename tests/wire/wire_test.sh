#!/usr/bin/env bash
# Starts a T-SQL engine of its own with TLS on, with a server certificate (for
# "localhost") and two authorities made here by openssl, and runs wire_tests
# against it; its cases capture the loopback traffic with tcpdump.
#   wire_test.sh PATH/TO/wire_tests [GTEST-ARGS...]
# The engine is ../shared/tsql-engine/tsql-engine beside the checkout, or the
# one QV_TSQL_ENGINE names. Without the engine, or where tcpdump cannot capture
# (not root), it skips (exit 77); with CI=true it fails instead.
set -euo pipefail
tests=$1
root=$(cd "$(dirname "$0")/../.." && pwd)
engine=${QV_TSQL_ENGINE:-$(cd "$root/.." && pwd)/shared/tsql-engine/tsql-engine}

skip() {
  if [[ ${CI:-} == true ]]; then
    echo "wire_test: $* (required in CI)" >&2
    exit 1
  fi
  echo "wire_test: skipped: $*"
  exit 77
}

[[ -x $engine ]] || skip "no T-SQL engine at $engine (set QV_TSQL_ENGINE)"
command -v tcpdump >/dev/null || skip "tcpdump is not installed"
command -v openssl >/dev/null || skip "openssl is not installed"
# tcpdump opens the capture, or says why not (a non-root user has no right).
probe=$(timeout 3 tcpdump -i lo -c 1 -w /dev/null 'tcp port 9' 2>&1 || true)
[[ $probe == *"listening on"* ]] || skip "tcpdump cannot capture on lo: $probe"

# The engine's server starts without any preloaded library; the tests get
# the engine's shim below.
unset LD_PRELOAD
dir=$(mktemp -d /tmp/qv-wire.XXXXXX)
cleanup() {
  "$engine" stop "$dir" >/dev/null 2>&1 || true
  rm -rf "$dir"
}
trap cleanup EXIT

# Two authorities; the server's certificate, for "localhost", from the first.
certs=$dir/certs
mkdir -p "$certs"
authority() {
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$1" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout "$certs/$1.key" -out "$certs/$1.crt" 2>/dev/null
}
authority qv-test-ca
authority qv-other-ca
openssl req -newkey rsa:2048 -nodes -subj "/CN=localhost" \
  -keyout "$certs/server.key" -out "$certs/server.csr" 2>/dev/null
printf '%s\n' "subjectAltName=DNS:localhost" "basicConstraints=CA:FALSE" \
  "keyUsage=digitalSignature,keyEncipherment" "extendedKeyUsage=serverAuth" >"$certs/server.ext"
openssl x509 -req -in "$certs/server.csr" -CA "$certs/qv-test-ca.crt" -CAkey "$certs/qv-test-ca.key" \
  -CAcreateserial -days 2 -extfile "$certs/server.ext" -out "$certs/server.crt" 2>/dev/null

# A server is created by its first start; TLS is switched on after it.
eval "$("$engine" start "$dir")"
"$engine" stop "$dir" >/dev/null
data=$dir/data
cp "$certs/server.crt" "$certs/server.key" "$data/"
if [[ $(id -u) == 0 ]]; then chown postgres: "$data/server.crt" "$data/server.key"; fi
chmod 600 "$data/server.key"
cat >>"$data/postgresql.conf" <<CONF
ssl = on
ssl_cert_file = 'server.crt'
ssl_key_file = 'server.key'
CONF
# babelfishpg_tds.tds_ssl_encrypt stays off: with it the engine encrypts every
# session whatever the client asks, and the capture could not tell whether the
# service asked. Without it a client that asks for no encryption gets none.
eval "$("$engine" start "$dir")"
# shellcheck disable=SC1091  # written by the engine's start
. "$dir/ports"
export LD_PRELOAD=$QV_TSQL_SHIM QV_TEST_REQUIRE_SQLSERVER=1 QV_WIRE_PORT=$TDSPORT
export QV_WIRE_CA=$certs/qv-test-ca.crt QV_WIRE_OTHER_CA=$certs/qv-other-ca.crt
"$tests" "${@:2}"
