#!/bin/sh
# Magicka's start script for the door: copy it into the door directory and
# make it executable. Magicka gives the node number first; the door gets the
# node's DOOR.SYS as its only argument and runs in the door directory.
MAGICKA=/home/bbs/magicka
cd "$(dirname "$0")" || exit 1
exec @BRIXO_PROGRAM@ "$MAGICKA/node$1/door.sys"
