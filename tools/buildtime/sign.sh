#!/usr/bin/env bash
# Authenticode-signs an executable in place with osslsigncode (SHA-256).
#   sign.sh --cert FILE [--key FILE] [--password-file FILE] [--timestamp-url URL] EXE
# --cert names a PKCS#12 file (.p12/.pfx) holding the key and certificate
# chain or, with --key, PEM certificates whose private key --key names.
# The key's password comes from --password-file (its first line) or from the
# TREVALO_SIGN_PASSWORD environment variable, never from the command line,
# where ps and `ninja -v` would show it: the variable's value goes to
# osslsigncode and openssl through a private temporary file. With neither,
# the key must have no password.
# SOURCE_DATE_EPOCH, when set, is the signing time recorded in the signature,
# so the same sources and key sign to the same bytes.
# Every problem that can be told before signing (a missing file, a wrong
# password, a key that does not belong to the certificate) is checked with
# openssl first, so the message names it; osslsigncode itself would ask for
# the password on the terminal after a wrong one. On any failure the
# unsigned executable is removed, so that it cannot be shipped by mistake.
set -euo pipefail

cert="" key="" password_file="" timestamp_url=""
while [ $# -gt 1 ]; do
  case "$1" in
    --cert) cert=$2 ;;
    --key) key=$2 ;;
    --password-file) password_file=$2 ;;
    --timestamp-url) timestamp_url=$2 ;;
    *) echo "sign.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift 2
done
[ $# -eq 1 ] || { echo "usage: sign.sh --cert FILE [--key FILE] [--password-file FILE] [--timestamp-url URL] EXE" >&2; exit 2; }
exe=$1
name=$(basename "$exe")

work=""
cleanup() { [ -n "$work" ] && rm -rf "$work"; return 0; }
trap cleanup EXIT
trap 'exit 1' HUP INT TERM

fail() {
  echo "Signing $name failed: $*" >&2
  rm -f "$exe" "$exe.signing"
  echo "The unsigned $exe was removed." >&2
  exit 1
}

# The first line of openssl's or osslsigncode's complaint, for the message.
first_line() { grep -v '^[[:space:]]*$' "$1" | head -n 1; }

[ -f "$exe" ] || { echo "sign.sh: $exe does not exist" >&2; exit 2; }
for tool in osslsigncode openssl; do
  command -v "$tool" >/dev/null || fail "$tool is not on PATH (Debian package $tool)"
done
[ -n "$cert" ] || fail "no certificate named (TREVALO_SIGN_CERT)"
check_file() {  # FILE WHAT OPTION
  if [ ! -e "$1" ]; then fail "the $2 $1 ($3) does not exist"; fi
  if [ ! -f "$1" ]; then fail "the $2 $1 ($3) is not a file"; fi
  if [ ! -r "$1" ]; then fail "the $2 $1 ($3) cannot be read"; fi
}
if [ -n "$key" ]; then
  check_file "$cert" "certificate file" TREVALO_SIGN_CERT
  check_file "$key" "key file" TREVALO_SIGN_KEY
else
  check_file "$cert" "PKCS#12 file" TREVALO_SIGN_CERT
fi

# mktemp makes the folder readable by its owner alone; the password file
# inside it exists only while this script runs.
work=$(mktemp -d "${TMPDIR:-/tmp}/trevalo-sign.XXXXXXXX")
if [ -n "$password_file" ]; then
  if [ -n "${TREVALO_SIGN_PASSWORD:-}" ]; then
    fail "both TREVALO_SIGN_PASSWORD_FILE and the TREVALO_SIGN_PASSWORD environment variable are set; keep one"
  fi
  check_file "$password_file" "password file" TREVALO_SIGN_PASSWORD_FILE
  [ -s "$password_file" ] || fail "the password file $password_file (TREVALO_SIGN_PASSWORD_FILE) is empty"
  password_source="the password from $password_file (TREVALO_SIGN_PASSWORD_FILE)"
  pass=$password_file
elif [ -n "${TREVALO_SIGN_PASSWORD:-}" ]; then
  password_source="the password from the TREVALO_SIGN_PASSWORD environment variable"
  pass="$work/password"
  (umask 077 && printf '%s\n' "$TREVALO_SIGN_PASSWORD" >"$pass")
else
  password_source=""
  pass=""
fi
unset TREVALO_SIGN_PASSWORD
# openssl asks on the terminal when a key needs a password and none is
# given; an explicit empty one keeps it from asking.
if [ -n "$pass" ]; then
  passin=(-passin "file:$pass")
  readpass=(-readpass "$pass")
else
  passin=(-passin pass:)
  readpass=()
fi
# What a key that does not open is told.
wrong_password() {  # WHAT
  if [ -n "$password_source" ]; then
    fail "$password_source does not open $1"
  fi
  fail "$1 needs a password: name a file holding it with TREVALO_SIGN_PASSWORD_FILE, or set TREVALO_SIGN_PASSWORD in the build's environment"
}

signing_time=()
if [ -n "${SOURCE_DATE_EPOCH:-}" ]; then
  [[ "$SOURCE_DATE_EPOCH" =~ ^[0-9]+$ ]] ||
    fail "SOURCE_DATE_EPOCH must be a number of seconds since 1970-01-01 UTC, not \"$SOURCE_DATE_EPOCH\""
  signing_time=(-time "$SOURCE_DATE_EPOCH")
fi

errors="$work/errors"
if [ -n "$key" ]; then
  if ! openssl x509 -in "$cert" -noout -pubkey >"$work/cert.pub" 2>"$errors"; then
    fail "$cert (TREVALO_SIGN_CERT) holds no PEM certificate: $(first_line "$errors")"
  fi
  if ! grep -q -- '-----BEGIN .*PRIVATE KEY-----' "$key"; then
    fail "$key (TREVALO_SIGN_KEY) holds no PEM private key"
  fi
  if ! openssl pkey -in "$key" "${passin[@]}" -pubout -out "$work/key.pub" 2>"$errors"; then
    if grep -q 'ENCRYPTED' "$key"; then
      wrong_password "the key in $key (TREVALO_SIGN_KEY)"
    fi
    fail "openssl cannot read the key in $key (TREVALO_SIGN_KEY): $(first_line "$errors")"
  fi
  if ! cmp -s "$work/cert.pub" "$work/key.pub"; then
    fail "the key in $key (TREVALO_SIGN_KEY) does not belong to the certificate in $cert (TREVALO_SIGN_CERT)"
  fi
  credentials=(-certs "$cert" -key "$key")
  signer=$cert
else
  if ! openssl pkcs12 -in "$cert" "${passin[@]}" -nokeys -clcerts -out "$work/signer.pem" 2>"$errors"; then
    if grep -q -i 'mac verify' "$errors"; then
      wrong_password "the PKCS#12 file $cert (TREVALO_SIGN_CERT)"
    fi
    if grep -q -- '-----BEGIN CERTIFICATE-----' "$cert"; then
      fail "$cert (TREVALO_SIGN_CERT) is a PEM certificate: name its private key with TREVALO_SIGN_KEY, or give a PKCS#12 file"
    fi
    fail "openssl cannot read $cert (TREVALO_SIGN_CERT) as a PKCS#12 file: $(first_line "$errors")"
  fi
  credentials=(-pkcs12 "$cert")
  signer="$work/signer.pem"
fi

timestamp=()
if [ -n "$timestamp_url" ]; then
  timestamp=(-ts "$timestamp_url")
fi

rm -f "$exe.signing"
if ! osslsigncode sign "${credentials[@]}" "${readpass[@]}" -h sha256 "${timestamp[@]}" "${signing_time[@]}" \
     -in "$exe" -out "$exe.signing" >"$work/output" 2>&1 </dev/null; then
  cat "$work/output" >&2
  if [ -n "$timestamp_url" ] && grep -q -i 'timestamp' "$work/output"; then
    fail "the timestamp server $timestamp_url (TREVALO_SIGN_TIMESTAMP_URL) gave no timestamp (osslsigncode's output above)"
  fi
  fail "osslsigncode could not sign (its output above)"
fi
mv -f "$exe.signing" "$exe"
subject=$(openssl x509 -in "$signer" -noout -subject -nameopt oneline 2>/dev/null || true)
echo "Signed $name (SHA-256) as ${subject#subject=}${timestamp_url:+, timestamp from $timestamp_url}"
