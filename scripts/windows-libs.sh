# Sourced by scripts/build-windows: how each C library is built for Windows from its
# Debian source package, into "$stage" (the prefix being made). The prefix's name hashes
# this file, so a change here builds a new prefix.

common_cflags="-O2 -g0"
configure_host=(--host=$triple --disable-shared --enable-static CC=$cc AR=$triple-ar RANLIB=$triple-ranlib)

build_sqlite() {
  # The source tree generates the single-file amalgamation, compiled here as one library.
  (mkdir -p host && cd host && ../configure --disable-tcl --disable-readline >/dev/null &&
    make -s sqlite3.c sqlite3.h >/dev/null)
  $cc $common_cflags -DSQLITE_THREADSAFE=1 -DSQLITE_DQS=0 -DSQLITE_DEFAULT_FOREIGN_KEYS=0 \
    -DSQLITE_ENABLE_FTS5 -c host/sqlite3.c -o sqlite3.o
  $triple-ar rcs "$stage/lib/libsqlite3.a" sqlite3.o
  cp host/sqlite3.h "$stage/include/"
  write_pc sqlite3 "${version[sqlite3]}" "-lsqlite3" ""
}

build_curl() {
  CFLAGS="$common_cflags" ./configure "${configure_host[@]}" --prefix="$stage" \
    --with-schannel --without-openssl --with-zlib=/usr/$triple \
    --without-brotli --without-zstd --without-libpsl --without-libidn2 --without-nghttp2 \
    --without-librtmp --without-libssh2 --without-libgsasl --disable-ldap --disable-ldaps \
    --disable-rtsp --disable-dict --disable-telnet --disable-tftp --disable-pop3 \
    --disable-imap --disable-smtp --disable-gopher --disable-mqtt --disable-smb \
    --disable-manual >/dev/null
  make -s -j$jobs -C lib >/dev/null
  make -s -C lib install >/dev/null
  make -s -C include install >/dev/null
  make -s install-pkgconfigDATA >/dev/null
}

# Debian's libsodium source comes without its generated configure script, and patches to
# libarchive's make make's own rerun of the autotools mix two libtool versions: both are
# regenerated whole with this machine's autotools.
regenerate_configure() {
  autoreconf -fi >/dev/null 2>&1
}

build_sodium() {
  regenerate_configure
  CFLAGS="$common_cflags" ./configure "${configure_host[@]}" --prefix="$stage" >/dev/null
  make -s -j$jobs >/dev/null
  make -s install >/dev/null
}

build_archive() {
  regenerate_configure
  CFLAGS="$common_cflags" CPPFLAGS="-I/usr/$triple/include" LDFLAGS="-L/usr/$triple/lib" \
    ./configure "${configure_host[@]}" --prefix="$stage" \
    --disable-bsdtar --disable-bsdcpio --disable-bsdcat --disable-acl --disable-xattr \
    --with-zlib --without-bz2lib --without-libb2 --without-iconv --without-lz4 --without-zstd \
    --without-lzma --without-cng --without-openssl --without-xml2 --without-expat \
    --without-mbedtls --without-nettle >/dev/null
  make -s -j$jobs libarchive.la >/dev/null
  make -s install-libLTLIBRARIES install-includeHEADERS install-pkgconfigDATA >/dev/null
}

build_utf8proc() {
  $cc $common_cflags -DUTF8PROC_STATIC -c utf8proc.c -o utf8proc.o
  $triple-ar rcs "$stage/lib/libutf8proc.a" utf8proc.o
  cp utf8proc.h "$stage/include/"
  write_pc libutf8proc "${version[utf8proc]}" "-lutf8proc" "-DUTF8PROC_STATIC"
}

build_googletest() {
  cmake -S /usr/src/googletest -B build -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$PWD_ROOT/cmake/mingw-w64.cmake" -DCMAKE_INSTALL_PREFIX="$stage" \
    -DBUILD_GMOCK=ON -DINSTALL_GTEST=ON >/dev/null
  cmake --build build -j $jobs >/dev/null
  cmake --install build >/dev/null
}

write_pc() { # name version libs cflags
  cat >"$stage/lib/pkgconfig/$1.pc" <<EOF
prefix=\${pcfiledir}/../..
Name: $1
Description: $1 for Windows, built by scripts/build-windows
Version: $2
Libs: -L\${prefix}/lib $3
Cflags: -I\${prefix}/include $4
EOF
}

# Every library in the prefix is static, so what a .pc file calls private (the static
# build's defines and its system libraries) is what every user needs.
publish_private_fields() {
  local pc
  for pc in "$stage"/lib/pkgconfig/*.pc; do
    # Relocatable: the prefix is found from the .pc file's own place.
    sed -i -e "s|$stage|\${pcfiledir}/../..|g" -e 's|^prefix=.*|prefix=${pcfiledir}/../..|' \
      -e '/^Libs.private:/{s/^Libs.private:/Libs:/;}' \
      -e '/^Cflags.private:/{s/^Cflags.private:/Cflags:/;}' "$pc"
    # Two Libs (or Cflags) lines: join them, the private part after the public one.
    awk '/^Libs:/ {libs = libs " " substr($0, 6); next}
         /^Cflags:/ {cf = cf " " substr($0, 8); next}
         {print}
         END {print "Libs:" libs; print "Cflags:" cf}' "$pc" >"$pc.new" && mv "$pc.new" "$pc"
  done
}

# The header-only libraries come from the host's Debian packages; the cross build looks
# only inside its prefix, so they are linked in by name.
link_header_libraries() {
  ln -sfn /usr/include/boost "$stage/include/boost"
  ln -sfn /usr/include/nlohmann "$stage/include/nlohmann"
  mkdir -p "$stage/share/cmake"
  ln -sfn /usr/share/cmake/nlohmann_json "$stage/share/cmake/nlohmann_json"
}

