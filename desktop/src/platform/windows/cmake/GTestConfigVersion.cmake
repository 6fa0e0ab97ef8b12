# Debian's GoogleTest sources; any requested version is accepted.
set(PACKAGE_VERSION "1.12.1")
set(PACKAGE_VERSION_COMPATIBLE TRUE)
