#!/usr/bin/env bash
# The instrument's words (serial commands and camera settings) are built in device/ only,
# so a change of protocol is made in one file. linkport/ and sim/ speak the protocol
# themselves; tests and benchmarks may spell the words out to check them.
#
#   instrument_words_in_one_place.sh SOURCE_DIR
set -uo pipefail
cd "$1" || exit 1
# A word in a comment, or a placeholder such as var=NAME in a help text, is no sender.
words='"(COMMAND=|SET_led_brightness=|SET_LED_BRIGHTNESS=|AUTO=|var=[a-z])'
found=$(grep -rnE --include='*.cpp' --include='*.h' "$words" . |
    grep -vE '^\./(device|linkport|sim|tests|bench|build[^/]*)/' |
    grep -vE '^[^:]+:[0-9]+:[[:space:]]*//')
if [ -n "$found" ]; then
    echo "FAIL: instrument words outside device/; build them with device/commands.h:"
    echo "$found"
    exit 1
fi
echo "the instrument's words are built in device/ only"
