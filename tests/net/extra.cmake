# The fetch tests start real HTTP, HTTPS and FTP servers on 127.0.0.1 with the system's Python
# (python3-pyftpdlib is a Debian package, so it lives beside /usr/bin/python3) and make a
# throw-away certificate with openssl.
find_program(VANTRELL_SYSTEM_PYTHON3 python3 PATHS /usr/bin NO_DEFAULT_PATH REQUIRED)
find_program(VANTRELL_OPENSSL openssl REQUIRED)
target_compile_definitions(test_net PRIVATE
  VANTRELL_SYSTEM_PYTHON3="${VANTRELL_SYSTEM_PYTHON3}"
  VANTRELL_OPENSSL="${VANTRELL_OPENSSL}"
  VANTRELL_NET_SERVERS="${CMAKE_CURRENT_LIST_DIR}/net_servers.py")
