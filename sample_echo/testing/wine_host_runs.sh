# Sourced after wine_sample_place.sh by the scripts that run the Windows
# utility from a host shell against the sample and other files, once they
# have put the sample's text in the file $text. Each check that fails says
# why on the error stream and sets failed=1; the script ends with
# `finish NAME`.
failed=0

# run NAME EXPECTED_STATUS REDIRECTION TARGET: the utility with its standard
# output redirected onto TARGET (truncate >, append >>, read_write 1<>, or
# cmd.exe's own > and >>: cmd_truncate, cmd_append, a handle that Wine opens
# rather than one of the host's), its files limited to 8 MiB (SIGXFSZ past
# it) and its time to 60 s, so that a copy that reads back its own output
# cannot run away.
run() {
  local name="$1" want="$2" redirect="$3" target="$4" status=0
  case "$redirect" in
    truncate) (ulimit -f 8192 && exec timeout 60 "$emulator" "$state" "$exe" >"$target") || status=$? ;;
    append) (ulimit -f 8192 && exec timeout 60 "$emulator" "$state" "$exe" >>"$target") || status=$? ;;
    read_write) (ulimit -f 8192 && exec timeout 60 "$emulator" "$state" "$exe" 1<>"$target") || status=$? ;;
    cmd_truncate | cmd_append)
      local op='>'
      [ "$redirect" = cmd_append ] && op='>>'
      (ulimit -f 8192 && exec timeout 60 "$emulator" "$state" C:/windows/system32/cmd.exe /c \
        "$(windows_path "$exe")" "$op" "$(windows_path "$target")") || status=$?
      ;;
  esac
  if [ "$status" -ne "$want" ]; then
    echo "$name: status $status, expected $want" >&2
    failed=1
  fi
}

# windows_path PATH: PATH as the program sees it, on drive D: or else on Z:
# (the host's root).
windows_path() {
  local p
  p="$(realpath -s "$1")"
  case "$p" in
    "$drive_d"/*) p="D:/${p#"$drive_d"/}" ;;
    *) p="Z:$p" ;;
  esac
  printf '%s' "${p//\//\\}"
}

# unchanged NAME: the sample still holds its text.
unchanged() {
  if ! cmp -s "$sample" "$text"; then
    echo "$1: the sample changed: $(stat -c %s "$sample") bytes, was $(stat -c %s "$text")" >&2
    failed=1
  fi
}

# holds NAME FILE BEFORE: FILE holds BEFORE and then the copy, each LF as CR LF.
holds() {
  if ! cmp -s "$2" <(printf '%s' "$3"; sed 's/$/\r/' "$text"); then
    echo "$1: $2 does not hold the copy ($(stat -c %s "$2") bytes)" >&2
    failed=1
  fi
}

# finish NAME: status 1 if any check failed.
finish() {
  if [ "$failed" -ne 0 ]; then
    exit 1
  fi
  echo "$1: every case as expected"
}
