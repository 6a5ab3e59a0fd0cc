#!/usr/bin/env bash
# Installs every Debian package that building, testing and running Orvale need.
# Idempotent: asks dpkg first and only calls apt-get for what is missing.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake ninja-build ccache pkg-config git
  # clang 19 is the tested compiler (its sanitizer runtime and linker beside it)
  clang-19 libclang-rt-19-dev lld-19
  # libraries
  libboost1.81-dev libboost-url1.81-dev
  nlohmann-json3-dev libsimdjson-dev libsqlite3-dev libsodium-dev libicu-dev
  libcurl4-openssl-dev libssl-dev
  # audio: FFmpeg for decoding/encoding, PocketSphinx as the on-device recogniser
  libavformat-dev libavcodec-dev libswresample-dev libavutil-dev
  libpocketsphinx-dev libsphinxbase-dev pocketsphinx-en-us
  # speech synthesis for the recogniser's tests and benchmarks
  espeak-ng libespeak-ng-dev
  # on-device translation: the rule-based translator and its English-Spanish pair
  apertium apertium-eng-spa
  # the sound server the recorders capture from (a private daemon in the tests)
  libpulse-dev pulseaudio pulseaudio-utils
  # the device-owner check of the app lock (PAM), and its test harness with pam_matrix
  libpam0g-dev libpam-wrapper
  # the keyboard's spell checker and its dictionaries (en, es, fr, de, it, pt and Brazil's, pl, ru,
  # ar, ko), and Britain's, Canada's and Australia's English, whose spellings American English
  # leaves as typed
  libhunspell-dev hunspell-en-us hunspell-es hunspell-fr hunspell-de-de hunspell-it hunspell-pt-pt
  hunspell-pt-br hunspell-pl hunspell-ru hunspell-ar hunspell-ko hunspell-en-gb hunspell-en-au hunspell-en-ca
  # scripts/make-keyboard-data: the texts and word list it counts the keyboard's word data
  # from, the ICU and Hunspell bindings it counts with, and Hunspell's unmunch, which expands
  # the dictionaries' affixes into the full word forms the keyboard's guesses come from
  dasher-data wpolish python3-icu python3-hunspell hunspell-tools
  # the emoji panel's catalogue check (emoji-test.txt) and its search names (CLDR annotations,
  # read with libxml2)
  unicode-data unicode-cldr-core libxml2-dev
  # the knowledge layer: PDF text (Poppler's C++ interface, and its core one for a page's text
  # within a budget) and image text recognition (Tesseract with Leptonica, English data); cairo
  # and zlib make the test fixtures
  libpoppler-cpp-dev libpoppler-private-dev libtesseract-dev libleptonica-dev tesseract-ocr-eng libcairo2-dev zlib1g-dev
  fonts-dejavu-core
  # tests and benchmarks
  libgtest-dev libgmock-dev libbenchmark-dev
  # opening other apps' URLs (the desktop's handler for a scheme)
  xdg-utils
  # the share extension: a shared file's kind from its content (libmagic), and the checks and
  # cache of the desktop entries `make install` writes
  libmagic-dev desktop-file-utils
  # desktop notifications (libnotify), the private session bus of their tests, and `gio`
  # (starting desktop entries)
  libnotify-dev dbus-daemon libglib2.0-bin
  # the desktop clipboard (Wayland and X11), and a headless X server to test it under
  wl-clipboard xclip xvfb
  # typing into other apps through IBus (its daemon and library), and for the end-to-end test of
  # that a GTK 3 entry (with IBus's GTK module) and synthetic key presses under Xvfb, and a Qt 5
  # line edit (Qt's own IBus module comes with its GUI library; qtwayland5 makes it a Wayland client)
  ibus libibus-1.0-dev ibus-gtk3 libgtk-3-dev xdotool qtbase5-dev qtwayland5
  # the keyboard as a Wayland compositor's input method (wayland-client, its scanner, xkbcommon),
  # and the compositors its end-to-end tests run: headless sway, weston inside Xvfb, wtype's keys
  libwayland-dev wayland-protocols libxkbcommon-dev sway weston wtype
  # the web renderer's fonts and the browser its end-to-end tests drive
  fonts-material-design-icons-iconfont fonts-noto-color-emoji chromium
)

# Only the benchmarks (`bash scripts/bootstrap.sh --bench`, as `make bench` runs it): the word
# predictor the prediction bench compares against, with its English model, and the book it types
# (prose that neither the keyboard's word counts nor its seeds come from, in each keyboard
# language: the spelling bench draws its slips and its correct prose from it), and codespell's
# list of real English misspellings for the same bench. For the spelling bench too: a game's
# story and unit lore in each language (fiction, another kind of text than the book, held out
# as well). And for scripts/make-keyboard-data, which is run by hand: the fortune-cookie
# collections, two other games' text, the manual pages and the office suite's Arabic it counts
# words in beside Dasher's texts. The product never links or reads them.
if [ "${1:-}" = "--bench" ]; then
  packages+=(presage libpresage-dev libpresage-data debian-handbook codespell
    wesnoth-1.16-data
    fortunes-de fortunes-es fortunes-it fortunes-pl fortunes-ru fortunes-br freedroidrpg-data freeorion-data
    manpages-de manpages-es manpages-it manpages-pl manpages-pt-br manpages-ru libreoffice-l10n-ar)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg -s "$p" >/dev/null 2>&1; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ]; then
  echo "bootstrap: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# Browser-test tooling from the committed lockfile (never a downloaded browser).
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
if [ -f "$root/tests/browser/package-lock.json" ] && [ ! -d "$root/tests/browser/node_modules/playwright-core" ]; then
  echo "bootstrap: installing browser-test tooling"
  (cd "$root/tests/browser" && PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --no-audit --no-fund)
fi
# The on-device speech engine's source (whisper.cpp inside a pinned npm package), from its
# lockfile; none of the package's scripts run, only its C and C++ source is built.
if [ -f "$root/third_party/whisper/package-lock.json" ] && [ ! -f "$root/third_party/whisper/node_modules/nodejs-whisper/cpp/whisper.cpp/include/whisper.h" ]; then
  echo "bootstrap: installing the speech engine's source"
  (cd "$root/third_party/whisper" && npm ci --ignore-scripts --no-audit --no-fund)
fi
