#!/usr/bin/env bash
# Writes the seed corpus of one fuzz target into a directory: text samples for the tag text
# decoder, the report formatter and the playlist parser, tiny files made with ffmpeg for the
# header probe.
# Usage: make-seeds.sh tagtext|format|playlist|probe <dir>
set -euo pipefail
target="$1"
dir="$2"
mkdir -p "$dir"
seed() { printf "$2" >"$dir/$1"; }

case "$target" in
tagtext)
  seed ascii 'Hello World'
  seed utf8-japanese 'さくら 桜 サクラ'
  seed utf8-latin 'Café Amélie'
  seed utf8-emoji 'Ｘ🎵𠮷'
  seed cp932-kana '\x82\xb3\x82\xad\x82\xe7'
  seed cp932-kanji '\x8d\xf7\x81\x40\x93\xfa\x96\x7b'
  seed cp932-halfwidth '\xb1\xb2\xb3\xb4'
  seed cp932-as-latin1-utf8 '\xc2\x82\xc2\xb3\xc2\x82\xc2\xad\xc2\x82\xc3\xa7'
  seed latin1 'Caf\xe9 \xc0 la carte'
  seed invalid-bytes 'Title \xff A\xe3B \x80 end'
  seed truncated-utf8 'abc\xe3\x81'
  seed overlong '\xc0\xaf\xe0\x80\xaf\xed\xa0\x80'
  seed id3v1-padded 'Title\x00\x00\x00\x00\x00'
  seed controls 'a\x01b\x1b[0mc\td\x7f\xc2\x85\xc2\x9c'
  ;;
format)
  # Fields are separated by 0x1f (see format_fuzzer.cpp).
  seed attribute '%%-20s = %%s\x1fsTitle\x1fsさくら'
  seed attribute-wide '%%-20s = %%s\x1fs曲名ｱｰﾃｨｽﾄＡＢ\x1fs値'
  seed position '%%s(%%f秒) / %%s(%%f秒)\x1fs00:01\x1ff1.5\x1fs00:10\x1ff10.25'
  seed balance 'ステレオバランス(-100..100) = %%d\x1fd-100'
  seed size '横幅 = %%d; 高さ = %%d\x1fd640\x1fd480'
  seed percent '100%%%% %%s\x1fsx'
  seed lone-surrogate '%%5s|%%s\x1fS\xd8\x3d\x00a\xdc\x00\xd8\x3d\xde\x00\x1fs\xf0\x9f\x8e\xb5'
  seed mismatch '%%d %%s %%x\x1fsa\x1fd1'
  ;;
playlist)
  seed m3u 'a.mp3\nsub/b.mp3\n/abs/c.mp3\n'
  seed extm3u '#EXTM3U\r\n#EXTINF:123,Artist - Title\r\n../a.flac\r\n\r\n  b c.mp3 \r\nhttp://h/s\r\n'
  seed m3u8-bom '\xef\xbb\xbf#EXTM3U\n\xe6\x9b\xb2.flac\nfile:///m/x.mp3\n'
  seed sjis '#EXTM3U\r\n#EXTINF:10,\x8b\xc8\r\n\x8b\xc8.wav\r\n\x95\x5c.wav\r\nCD1\\01.wav\r\n'
  seed latin1 'Caf\xe9.mp3\rb.mp3\r'
  seed pls '[playlist]\nNumberOfEntries=3\nFile2=b.mp3\nTitle2=B\nfile1 = a.mp3\nFILE10=j.mp3\nFile2=again\n[other]\nFile3=z\nVersion=2\n'
  ;;
probe)
  # Each file is a fraction of a second: the probe reads headers and a few packets only.
  ff() { ffmpeg -nostdin -hide_banner -loglevel error -y "$@"; }
  tone=(-f lavfi -i "sine=frequency=440:sample_rate=8000:duration=0.2")
  pic=(-f lavfi -i "testsrc=size=16x16:rate=5:duration=0.4")
  pic25=(-f lavfi -i "testsrc=size=16x16:rate=25:duration=0.2")
  ff "${tone[@]}" -ac 1 -b:a 8k -metadata title='タイトル' -metadata artist='Artist' "$dir/id3v2.mp3"
  ff "${tone[@]}" -ac 1 -b:a 8k -id3v2_version 0 -write_id3v1 1 -metadata title='Title' "$dir/id3v1.mp3"
  ff "${tone[@]}" -ac 1 -c:a pcm_u8 -metadata title='wave' "$dir/tone.wav"
  ff "${tone[@]}" -ac 1 -c:a flac -metadata title='flac' "$dir/tone.flac"
  ff "${tone[@]}" -ac 1 -c:a aac -b:a 8k -metadata title='m4a' "$dir/tone.m4a"
  ff "${pic[@]}" "${tone[@]}" -c:v mpeg4 -c:a pcm_s16le -ac 1 -metadata title='mkv' "$dir/clip.mkv"
  ff "${pic[@]}" -c:v mpeg4 -metadata title='mp4' "$dir/clip.mp4"
  ff "${pic25[@]}" "${tone[@]}" -c:v mpeg1video -c:a mp2 -ac 1 -f mpegts "$dir/clip.ts"
  ff "${pic25[@]}" "${tone[@]}" -c:v mpeg1video -c:a mp2 -ac 1 -f mpeg "$dir/clip.mpg"
  ff "${pic[@]}" -c:v mjpeg "$dir/clip.avi"
  ff "${tone[@]}" -ac 1 -c:a libvorbis -metadata title='ogg' "$dir/tone.ogg" 2>/dev/null || true
  ;;
*)
  echo "unknown target: $target" >&2
  exit 2
  ;;
esac
