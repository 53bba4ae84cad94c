#!/bin/sh
# Makes the seeds of corpus/ProjectFile with the edit tool: projects holding every kind
# of edit the tool can make (clips, layers, fades, cross-fades, group clips and master
# groups, group tracks, video clips and dissolves, undo history).
#   fuzz/corpus/make-project-seeds.sh build/default/tools/orvix-tool fuzz/corpus/ProjectFile
set -eu
tool=$1
out=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export QUILLON_CONFIG_DIR="$work/config"
mkdir -p "$out" "$QUILLON_CONFIG_DIR"

seed() {
  name=$1
  shift
  rm -f "$out/$name.zet"
  "$tool" edit --project "$work/$name.zet" --base "$work/base" --backups 0 "$@" --save "$out/$name.zet" >/dev/null 2>&1 ||
    echo "seed $name: the tool refused a step" >&2
}

seed empty --new 2 0
seed clips --new 4 0 --clip "0 1000 2000 a" --clip "1 1500 1000 b" --clip "0 8000 500 c" --clip "2 0 48000 long" \
  --call "Playhead 1200" --call "QuickFade 1" --call "Playhead 8400" --call "QuickFade 2"
seed layers --new 2 0 --clip "0 1000 4000 under" --clip "0 2000 1000 over" --clip "0 2500 3000 top" \
  --call "Playhead 2100" --do "Cut" --call "Paste 9000 0"
seed crossfade --new 2 0 --clip "0 0 3000 left" --clip "0 3000 3000 right" --call "CrossFade 3000 1" \
  --clip "1 0 2000 x" --clip "1 2000 2000 y" --call "CrossFade 2000 0"
seed groups --new 3 0 --clip "0 1000 2000 a" --clip "1 1500 1000 b" --clip "0 8000 500 c" \
  --call "Playhead 1700" --call "GroupClips" --call "Playhead 8100" --call "GroupClips" --call "MasterGroups"
seed grouptracks --new 4 0 --clip "0 0 1000 a" --clip "1 0 1000 b" --clip "3 500 500 d" \
  --call "SelectTrackRange 0 2 0" --call "GroupSelectedTracks"
seed video --new 2 1 --call "Video 0 48000 25 1" --call "Video 48000 48000 25 1" --call "CrossFade 48000 1" \
  --clip "0 0 96000 sound" --call "SelectTrackRange 0 1 0" --call "GroupSelectedTracks"
seed history --new 2 0 --clip "0 1000 2000 a" --clip "1 1500 1000 b" --call "Playhead 1200" \
  --do "Nudge 00:00:00:01" --do "Undo" --do "Redo" --call "SplitRange 0 0" --call "LinkChannels"
seed filled --new 3 0 --fill 40
