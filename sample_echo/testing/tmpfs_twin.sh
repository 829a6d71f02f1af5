# Sourced by the two-mount tests. find_twin SAMPLE OTHER_DIR: creates empty
# files in OTHER_DIR, another tmpfs mount, one after another, until one has
# SAMPLE's file number (tmpfs numbers per mount from the start), and sets
# `twin` to its path; skips the test (status 77) when none does in 4096.
find_twin() {
  local number n
  number="$(stat -c %i "$1")"
  twin=""
  for ((n = 0; n < 4096; n++)); do
    : >"$2/file $n"
    if [ "$(stat -c %i "$2/file $n")" = "$number" ]; then
      twin="$2/file $n"
      echo "the sample and $twin are both file number $number, on two mounts"
      return 0
    fi
  done
  echo "skipped: no file on the second tmpfs mount got the sample's number $number"
  exit 77
}
