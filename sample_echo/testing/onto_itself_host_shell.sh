#!/usr/bin/env bash
# The Windows utility under Wine, started from a host shell whose redirection
# makes its standard output the sample itself: >> onto the sample's path on
# drive D:, onto a hard link and a symbolic link to it, and 1<>. Standard
# output is then a descriptor of the host that Wine hands on as it is, a
# handle unlike the ones cmd.exe or CreateProcess give, whose volume Wine
# cannot name. Each run must end with status 1 and leave the sample as it
# was; a different file is copied into as ever. Every run has a deadline and
# a file-size limit, so a copy that reads back its own output cannot fill the
# disk.
#
# Usage: onto_itself_host_shell.sh WINE_EMULATOR STATE_DIR SAMPLE_ECHO_EXE SAMPLE_PATH_FILE
set -euo pipefail
. "$(dirname "$0")/wine_sample_place.sh" "$@"
dir="$(dirname "$sample")"

# About 600 KB: more than the read-ahead block and the output buffer, so that
# an appending copy would never reach its end.
text="$(mktemp)"
trap 'rm -f "$text"; rm -rf "$top"' EXIT
seq 1 100000 >"$text"

. "$(dirname "$0")/wine_host_runs.sh"

fresh() {
  rm -rf "$top"
  mkdir -p "$dir"
  cp "$text" "$sample"
}

fresh
run append_onto_sample 1 append "$sample"
unchanged append_onto_sample

fresh
run read_write_onto_sample 1 read_write "$sample"
unchanged read_write_onto_sample

fresh
ln "$sample" "$dir/hard link.txt"
run append_onto_hard_link 1 append "$dir/hard link.txt"
unchanged append_onto_hard_link

fresh
ln -s "$sample" "$dir/symbolic link.txt"
run append_onto_symbolic_link 1 append "$dir/symbolic link.txt"
unchanged append_onto_symbolic_link

# A different file: the text arrives after what it held, each LF as CR LF.
fresh
printf 'what the other file held\r\n' >"$dir/other.txt"
run append_onto_other_file 0 append "$dir/other.txt"
unchanged append_onto_other_file
holds append_onto_other_file "$dir/other.txt" $'what the other file held\r\n'

finish onto_itself_host_shell
