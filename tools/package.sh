#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Makes the release files in dist/ (or $OMBREL_DIST):
#   ombrel_<version>_amd64.deb                the plug-ins, the programs and the presets, for Debian
#   Ombrel-<version>-linux-x86_64.tar.gz      the same, laid out as a prefix (/usr/local, ~/.local)
#   Ombrel-<version>-windows-x64.zip          the Windows VST 3 bundle and the presets
#   Ombrel-<version>-windows-x64-setup.exe    the same as a Windows installer (NSIS)
#   ombrel_<version>_amd64.buildinfo          the build's packages and versions, and the
#                                             checksums of the four (Debian's format)
# Each carries the licence: the .deb its copyright file (pointing at Debian's GPL-3), the
# others the GPL's full text as COPYING (Windows: COPYING.txt), taken from base-files.
# The same commit gives the same bytes wherever and whenever it is built: every time stamp
# is the commit's (SOURCE_DATE_EPOCH), no build path reaches a binary, archive members are
# sorted with fixed owners and modes.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

[ "${OMBREL_SKIP_BOOTSTRAP:-}" ] || tools/bootstrap.sh

version=$(tools/version.sh)
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
	SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null) ||
		{ echo "package: not a git checkout: set SOURCE_DATE_EPOCH" >&2; exit 1; }
fi
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C
# The compiler itself, not a cache in front of it that a developer's environment names.
unset CMAKE_C_COMPILER_LAUNCHER CMAKE_CXX_COMPILER_LAUNCHER
umask 022
dist=${OMBREL_DIST:-$root/dist}
build="$root/build/package"
jobs=$(nproc 2>/dev/null || echo 2)

# The GPL's full text, from Debian's base-files rather than a copy in the tree.
gpl=/usr/share/common-licenses/GPL-3
[ -f "$gpl" ] || { echo "package: $gpl is missing (package base-files)" >&2; exit 1; }

# The command-line programs that ship on Linux, one "name|what its man page says it does"
# a line; each gets a man page made by help2man from its own --help and --version.
programs="ombrel-render|put audio files through the Ombrel effect
ombrel-duck|duck music under the microphone on a PipeWire desktop"
# systemd user units that ship with them, from packaging/ (lib/systemd/user/ in the prefix).
user_units="ombrel-duck.service"

# --- the shipped binaries, built from scratch with the distribution's hardening ----------
# The source folder becomes "." in every compiled-in path: a cache entry that the build
# turns into -ffile-prefix-map, one argument even when the folder's path holds spaces.
export DEB_BUILD_MAINT_OPTIONS="hardening=+all"
linux_cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
linux_ldflags=$(dpkg-buildflags --get LDFLAGS)
off="-DOMBREL_BUILD_TESTS=OFF -DOMBREL_BUILD_BENCH=OFF -DOMBREL_BUILD_JUCE_HOST=OFF"

echo "== package: Linux build"
cmake -S . -B "$build/linux" -G Ninja -DCMAKE_BUILD_TYPE=Release $off -DOMBREL_FILE_PREFIX_MAP="$root" \
	-DCMAKE_CXX_FLAGS="$linux_cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$linux_ldflags" \
	-DCMAKE_MODULE_LINKER_FLAGS="$linux_ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$linux_ldflags" >/dev/null
cmake --build "$build/linux" -j "$jobs"

echo "== package: Windows build"
cmake -S . -B "$build/windows" -G Ninja -DCMAKE_BUILD_TYPE=Release $off -DOMBREL_BUILD_TOOLS=OFF \
	-DOMBREL_FILE_PREFIX_MAP="$root" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" >/dev/null
cmake --build "$build/windows" -j "$jobs" --target Ombrel

# --- staging ----------------------------------------------------------------------------
stage="$build/stage"
rm -rf "$stage" "$dist"
mkdir -p "$stage" "$dist"

# copy_tree SRC DEST: a bundle folder, binaries stripped of what a user does not need.
copy_tree() {
	mkdir -p "$(dirname "$2")"
	cp -R "$1" "$2"
	find "$2" -type f -name '*.so' -exec strip --strip-unneeded --remove-section=.comment {} +
}

# The man pages, from each program's own --help and --version. help2man runs the program
# through the shell unquoted: it gets a path without the root's spaces.
mkdir -p "$stage/man"
printf '%s\n' "$programs" | while IFS='|' read -r program what; do
	(cd "$build/linux/tools" && help2man -N -s 1 -n "$what" --version-string="$version" \
		-o "$stage/man/$program.1" "./$program")
done

# make_prefix DIR BINDIR: a prefix tree (usr/ for the .deb, the archive's top folder for the
# tar.gz); BINDIR is where its programs will be once installed, for the units' ExecStart.
make_prefix() {
	p=$1
	bindir=$2
	copy_tree "$build/linux/Ombrel.vst3" "$p/lib/vst3/Ombrel.vst3"
	if [ -d "$build/linux/Ombrel.lv2" ]; then
		copy_tree "$build/linux/Ombrel.lv2" "$p/lib/lv2/Ombrel.lv2"
	fi
	mkdir -p "$p/bin" "$p/share/vst3/presets/Harvoy/Ombrel" "$p/share/man/man1"
	printf '%s\n' "$programs" | while IFS='|' read -r program what; do
		install -m 755 "$build/linux/tools/$program" "$p/bin/$program"
		strip --remove-section=.comment "$p/bin/$program"
		gzip -9n <"$stage/man/$program.1" >"$p/share/man/man1/$program.1.gz"
	done
	for unit in $user_units; do
		mkdir -p "$p/lib/systemd/user"
		sed "s|^ExecStart=/usr/bin/|ExecStart=$bindir/|" "packaging/$unit" >"$p/lib/systemd/user/$unit"
	done
	cp "$build/linux/share/vst3/presets/Harvoy/Ombrel/"*.vstpreset "$p/share/vst3/presets/Harvoy/Ombrel/"
	# ombrel-duck in the desktop's menus and software centres, with the icon the build drew.
	mkdir -p "$p/share/applications" "$p/share/metainfo"
	cp packaging/ombrel-duck.desktop "$p/share/applications/"
	cp packaging/com.harvoy.ombrel_ducker.metainfo.xml "$p/share/metainfo/"
	cp -R "$build/linux/share/icons" "$p/share/icons"
}

# crlf SRC DEST: a text with Windows' own line ends.
crlf() {
	sed 's/$/\r/' "$1" >"$2"
}

# Fixed modes and every time the commit's, so that the archives do not depend on the
# machine's umask or clock.
normalize() {
	find "$1" -type d -exec chmod 755 {} +
	find "$1" -type f -exec chmod 644 {} +
	find "$1" -type f -path '*/bin/*' -exec chmod 755 {} +
	find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
}

release_date=$(date -u -d "@$SOURCE_DATE_EPOCH" -R)

# --- the Debian package -----------------------------------------------------------------
echo "== package: .deb"
deb="$stage/deb"
make_prefix "$deb/usr" /usr/bin
doc="$deb/usr/share/doc/ombrel"
mkdir -p "$doc"
cp packaging/copyright "$doc/copyright"
# The Debian changelog of a native package: this release's entries of CHANGELOG.md.
python3 - "$version" "$release_date" CHANGELOG.md <<'PY' | gzip -9n >"$doc/changelog.gz"
import re, sys, textwrap
version, date, path = sys.argv[1:4]
items, inside = [], False
for line in open(path, encoding="utf-8"):
    line = line.rstrip("\n")
    if line.startswith("## "):
        inside = line[3:].strip() == version
    elif inside and line.startswith("- "):
        items.append(line[2:])
    elif inside and line.startswith("  ") and items:
        items[-1] += " " + line.strip()
print(f"ombrel ({version}) unstable; urgency=medium\n")
for item in items:
    print(textwrap.fill(re.sub(r"[*`]", "", item), width=78, initial_indent="  * ",
                        subsequent_indent="    "))
print(f"\n -- Harvoy <support@harvoy.com>  {date}")
PY

# Depends, from the libraries the binaries link (dpkg-shlibdeps reads a debian/control).
mkdir -p "$stage/shlibs/debian"
cat >"$stage/shlibs/debian/control" <<CONTROL
Source: ombrel

Package: ombrel
Architecture: amd64
CONTROL
depends=$(find "$deb/usr" -type f \( -name '*.so' -o -path '*/bin/*' \) -print0 | sort -z |
	(cd "$stage/shlibs" && xargs -0 dpkg-shlibdeps -O 2>/dev/null) | sed -n 's/^shlibs:Depends=//p')
[ -n "$depends" ] || { echo "package: dpkg-shlibdeps found no dependencies" >&2; exit 1; }

mkdir -p "$deb/DEBIAN"
normalize "$deb"
installed_size=$(du -s -k --apparent-size "$deb/usr" | cut -f1)
sed -e "s/@VERSION@/$version/" -e "s/@DEPENDS@/$depends/" -e "s/@INSTALLED_SIZE@/$installed_size/" \
	packaging/control.in >"$deb/DEBIAN/control"
(cd "$deb" && find usr -type f -print0 | sort -z | xargs -0 md5sum) >"$deb/DEBIAN/md5sums"
normalize "$deb"
dpkg-deb --root-owner-group -Zxz --build "$deb" "$dist/ombrel_${version}_amd64.deb" >/dev/null

# tar_sorted DIR NAME OUT: DIR's folder NAME as a gzip'd tar with fixed order, owners and times.
tar_sorted() {
	tar -C "$1" --sort=name --owner=0 --group=0 --numeric-owner --mtime="@$SOURCE_DATE_EPOCH" \
		--format=gnu -cf - "$2" | gzip -9n >"$3"
}

# --- the Linux archive --------------------------------------------------------------------
echo "== package: .tar.gz"
name="Ombrel-$version-linux-x86_64"
make_prefix "$stage/tar/$name" /usr/local/bin
# Documents go where a prefix keeps them, so that nothing lands in the prefix's root.
tdoc="$stage/tar/$name/share/doc/ombrel"
mkdir -p "$tdoc"
cp packaging/INSTALL-linux.txt "$tdoc/INSTALL.txt"
cp CHANGELOG.md "$tdoc/CHANGELOG.md"
cp LICENSE "$tdoc/LICENSE"
cp "$gpl" "$tdoc/COPYING"
normalize "$stage/tar"
tar_sorted "$stage/tar" "$name" "$dist/$name.tar.gz"

# --- the Windows zip ----------------------------------------------------------------------
echo "== package: .zip"
name="Ombrel-$version-windows-x64"
win="$stage/zip/$name"
mkdir -p "$win/Ombrel.vst3/Contents/x86_64-win" "$win/VST3 Presets/Harvoy/Ombrel"
cp "$build/windows/Ombrel.vst3/Contents/x86_64-win/Ombrel.vst3" "$win/Ombrel.vst3/Contents/x86_64-win/"
x86_64-w64-mingw32-strip --strip-unneeded "$win/Ombrel.vst3/Contents/x86_64-win/Ombrel.vst3"
cp "$build/linux/share/vst3/presets/Harvoy/Ombrel/"*.vstpreset "$win/VST3 Presets/Harvoy/Ombrel/"
# Windows' own line ends for the texts, and the extension that opens them.
crlf packaging/INSTALL-windows.txt "$win/INSTALL.txt"
crlf CHANGELOG.md "$win/CHANGELOG.md"
crlf LICENSE "$win/LICENSE.txt"
crlf "$gpl" "$win/COPYING.txt"
normalize "$stage/zip"
# -X: no Unix owners or extended time stamps; DOS times in UTC; names sorted.
(cd "$stage/zip" && find "$name" | sort | zip -X -q -9 -@ "$dist/$name.zip")

# --- the Windows installer ------------------------------------------------------------------
echo "== package: setup.exe"
nsis="$stage/nsis"
mkdir -p "$nsis/presets"
cp -R "$win/Ombrel.vst3" "$nsis/Ombrel.vst3"
cp "$win/COPYING.txt" "$win/LICENSE.txt" "$nsis/"
# The presets by name, in a fixed order (a wildcard would take the folder's order), for
# the installer to write and the uninstaller to remove exactly those.
{
	echo "!macro OMBREL_INSTALL_PRESETS"
	for f in "$win/VST3 Presets/Harvoy/Ombrel/"*.vstpreset; do
		n=$(basename "$f")
		cp "$f" "$nsis/presets/$n"
		printf '  File "presets\\%s"\n' "$(printf '%s' "$n" | sed 's/\$/$$/g')"
	done
	echo "!macroend"
	echo "!macro OMBREL_UNINSTALL_PRESETS"
	for f in "$nsis/presets/"*.vstpreset; do
		printf '  Delete /REBOOTOK "${PRESETS}\\%s"\n' "$(basename "$f" | sed 's/\$/$$/g')"
	done
	echo "!macroend"
} >"$nsis/presets.nsh"
cp packaging/ombrel.nsi "$nsis/ombrel.nsi"
normalize "$nsis"
# makensis reads everything relative to the staging folder, so no path of this machine
# reaches the installer.
(cd "$nsis" && makensis -V2 -WX -NOCD -DVERSION="$version" -DOUTFILE="$name-setup.exe" ombrel.nsi)
cp "$nsis/$name-setup.exe" "$dist/$name-setup.exe"
touch -d "@$SOURCE_DATE_EPOCH" "$dist/$name-setup.exe"

# --- the build environment: a .buildinfo beside the files --------------------------------
# Debian's record of a build (dpkg-genbuildinfo): the files' checksums and every package of
# the build with its version (what the build uses below, their dependencies and the
# essential set). Another machine gives the same bytes when it has the same versions. The
# build's date is left out, so that two builds here give the same .buildinfo too.
echo "== package: .buildinfo"
build_depends="cmake, ninja-build, g++, pkg-config, python3, libfreetype-dev, libfontconfig-dev,
 libpng-dev, libxcb1-dev, libx11-dev, libsndfile1-dev, libpipewire-0.3-dev, lv2-dev,
 g++-mingw-w64-x86-64-posix, dpkg-dev, help2man, zip, base-files, nsis"
info="$stage/buildinfo"
mkdir -p "$info/debian"
printf 'Source: ombrel\nBuild-Depends: %s\n\nPackage: ombrel\nArchitecture: amd64\n' "$build_depends" \
	>"$info/debian/control"
printf 'ombrel (%s) unstable; urgency=medium\n\n  * Release.\n\n -- Harvoy <support@harvoy.com>  %s\n' \
	"$version" "$release_date" >"$info/debian/changelog"
for f in "$dist"/*; do
	case $f in *.deb) section="sound optional" ;; *) section="byhand -" ;; esac
	(cd "$info" && dpkg-distaddfile "$(basename "$f")" $section)
done
buildinfo="$dist/ombrel_${version}_amd64.buildinfo"
(cd "$info" && dpkg-genbuildinfo --build=binary -u"$dist" -O"$info/out.buildinfo")
sed '/^Build-Date:/d' "$info/out.buildinfo" >"$buildinfo"
touch -d "@$SOURCE_DATE_EPOCH" "$buildinfo"

echo "== package: done"
(cd "$dist" && ls -l && sha256sum *)
