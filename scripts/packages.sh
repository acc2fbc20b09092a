# The Debian packages the project builds, runs and tests with.
BUILD_PACKAGES=(cmake make g++ pkg-config gettext libgtest-dev libbenchmark-dev qt6-base-dev
    fonts-liberation2 qt6-translations-l10n libsqlite3-dev nlohmann-json3-dev libcpp-httplib-dev libsodium-dev)
TEST_PACKAGES=(xvfb xauth xdotool imagemagick clang libclang-rt-14-dev
    desktop-file-utils libxml2-utils dpkg-dev man-db chromium slurm-wlm munge
    parallel libkf5syntaxhighlighting-tools vim libgtksourceview-5-common gir1.2-gtksource-5
    python3-gi pmars)
# For bench/server.sh only: the load tool, and nginx to compare with.
BENCH_PACKAGES=(wrk nginx-light)
