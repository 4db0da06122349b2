# Sourced by the other scripts: installs the Debian packages the build and the tests need.
# apt-get update runs once, and only when something is missing.
quor_packages=(g++ cmake ninja-build ccache pkg-config libboost-dev libcurl4-openssl-dev nlohmann-json3-dev
  libutf8proc-dev libsqlite3-dev libsecret-1-dev libsodium-dev libarchive-dev libfmt-dev
  libgtest-dev libgmock-dev libbenchmark-dev curl sqlite3 clang-format
  dbus gnome-keyring libsecret-tools) # the last three: a private keyring for the keyring tests

# The window: GTK 3 and WebKitGTK, found by CMake through pkg-config (without them the
# program builds headless only).
quor_window_packages=(libgtk-3-dev libwebkit2gtk-4.1-dev)

# The real-window and browser tests: a virtual X display, input and screenshots, a CJK
# font for the dialog's text, Debian's Chromium for playwright-core, and the speech
# tools that make the fake speech service's audio.
quor_window_test_packages=(xvfb xdotool imagemagick x11-utils fonts-wqy-microhei chromium
  nodejs espeak-ng sox)

quor_install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages; run as root: apt-get update && apt-get install -y ${missing[*]}" >&2
    return 1
  fi
  echo "installing: ${missing[*]}" >&2
  apt-get update -qq >&2 && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >&2
}
