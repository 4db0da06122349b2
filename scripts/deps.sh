# Sourced by the other scripts: the Debian packages each kind of work needs, and the
# installer. apt-get update runs once, and only when something is missing.

# To build the program: compiler and build tools, and the libraries it links.
quor_build_packages=(
  g++ cmake ninja-build pkg-config
  ccache                          # compiled objects kept between builds and clones
  libboost-dev                    # the HTTP server (Asio, Beast), header-only
  libcurl4-openssl-dev            # model, speech and update-feed calls (opened on first use)
  nlohmann-json3-dev libfmt-dev   # JSON, text formatting
  libutf8proc-dev                 # Unicode trimming, case folding, code points
  libsqlite3-dev                  # the workspace store
  libsecret-1-dev                 # API keys in the system keyring
  libsodium-dev libarchive-dev    # update signatures; archives (opened on first use)
)

# To run it: trusted roots for the HTTPS calls to model and speech services.
quor_run_packages=(ca-certificates)

# To test and measure it.
quor_test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  curl sqlite3                    # the command-line peers the tests and benchmarks compare with
  clang-format                    # the tree's format
  clang-tidy-19                   # the tree's names (clang-tidy 14 cannot parse <expected>)
  dbus gnome-keyring libsecret-tools # a private, real keyring for the keyring tests
  epubcheck pandoc python3-docx   # the standard checkers of the EPUB and Word exports
)

# To fuzz the parsers (scripts/fuzz): libFuzzer and the sanitizers' runtime from clang.
# Bookworm's default clang (14) cannot compile GCC 12's <expected>; clang 19 can.
quor_fuzz_packages=(clang-19 libclang-rt-19-dev)

# The window: GTK 3 and WebKitGTK, found by CMake through pkg-config, for the window module
# beside the program. Installed only for a windowed run (a display present, no
# --headless) and by scripts/test; without them the program builds headless only.
quor_window_packages=(libgtk-3-dev libwebkit2gtk-4.1-dev)

# The real-window and browser tests: a virtual X display, input and screenshots, a CJK
# font for the dialog's text, Debian's Chromium for playwright-core, and the speech
# tools that make the fake speech service's audio.
quor_window_test_packages=(xvfb xdotool imagemagick x11-utils fonts-wqy-microhei chromium
  nodejs espeak-ng sox)

# To cross-build quorvel.exe for Windows x86-64 and run its tests under Wine
# (scripts/build-windows, scripts/test-windows). The C libraries without a mingw package
# are built from Debian's source packages, which need the deb-src entry and dpkg-source.
quor_windows_packages=(
  g++-mingw-w64-x86-64-posix      # the cross compiler, POSIX threads (std::thread, shared_mutex)
  wine64 wine                     # runs the program and its tests (`wine` launches 64-bit programs)
  libz-mingw-w64-dev              # zlib for libcurl and libarchive
  dpkg-dev                        # `apt-get source` unpacks with dpkg-source
  autoconf automake libtool       # libsodium's source ships no generated configure script
  tcl                             # SQLite's source tree generates its amalgamation with tclsh
  cmake ninja-build make pkg-config ccache
  libboost-dev nlohmann-json3-dev  # header-only, shared with the Linux build
  googletest                      # the test framework's source, built for Windows
  nsis                            # makensis: the per-user installer (scripts/package-windows)
  xvfb x11-utils imagemagick      # the desktop test under Wine: a screen, its check, screenshots
  sqlite3 curl                    # ... and its looks at the store and the health route
)

# quor_install_missing [--no-recommends] PACKAGE...: installs those not installed yet.
# --no-recommends leaves out what the packages merely recommend (for the program's own
# build: man pages, image libraries and fonts nobody compiling it needs).
quor_install_missing() {
  local apt_options=(-y -qq)
  if [ "${1:-}" = --no-recommends ]; then
    apt_options+=(--no-install-recommends)
    shift
  fi
  # One query for all of them: a start with nothing to install stays quick.
  local -A installed=()
  local p status missing=()
  while read -r p status; do
    [[ $status == ii* ]] && installed[$p]=1
  done < <(dpkg-query -W -f='${Package} ${db:Status-Abbrev}\n' "$@" 2>/dev/null)
  for p in "$@"; do
    [ -n "${installed[$p]:-}" ] || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages; run as root: apt-get update && apt-get install -y ${missing[*]}" >&2
    return 1
  fi
  echo "installing: ${missing[*]}" >&2
  if [ -z "${quor_apt_updated:-}" ]; then
    apt-get update -qq >&2
    quor_apt_updated=1
  fi
  DEBIAN_FRONTEND=noninteractive apt-get install "${apt_options[@]}" "${missing[@]}" >&2
}
