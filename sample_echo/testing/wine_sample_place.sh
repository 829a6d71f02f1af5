# Sourced by the scripts that run the Windows utility under Wine from a host
# shell, with their arguments: checks them and names the sample's place.
#   emulator, state, exe  the Wine wrapper, its state directory, the .exe
#   sample_path           the built-in path, D:/jeux/...
#   drive_d, sample       drive D: on the host, and the sample there
#   top                   the path's first directory on drive D:, which the
#                         scripts remove when they end
# Usage: . wine_sample_place.sh WINE_EMULATOR STATE_DIR SAMPLE_ECHO_EXE SAMPLE_PATH_FILE
if [ $# -ne 4 ]; then
  echo "usage: $0 WINE_EMULATOR STATE_DIR SAMPLE_ECHO_EXE SAMPLE_PATH_FILE" >&2
  exit 2
fi
emulator="$1" state="$2" exe="$3"
sample_path="$(head -n 1 "$4")"
drive_d="$state/drive_d"
rel="${sample_path#D:/}" # jeux/...
sample="$drive_d/$rel"
top="$drive_d/${rel%%/*}"
