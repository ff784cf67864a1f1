#!/bin/sh
# Starts the door in the directory this script is in (copy it into the door
# directory), with the drop file's path, the script's only argument, as the
# door's only argument. For BBS packages that cannot set a door's working
# directory.
cd "$(dirname "$0")" || exit 1
exec @BRIXO_PROGRAM@ "$1"
