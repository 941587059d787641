# cmake -DOPENSSL=/usr/bin/openssl -DDIR=... -P make_test_pki.cmake
# Makes the update check tests' certificates with the build machine's openssl command, so that the tests
# themselves run nothing (a Windows build runs them where no openssl command exists). A private authority
# and three server identities: for 127.0.0.1 signed by it, for example.test signed by it, and one for
# 127.0.0.1 that nobody signed. RSA keys throughout: Qt's Schannel backend hands a server's key to
# Windows through PKCS#12, which it writes for RSA and DSA keys only.
# Ten years, so that an old build tree still passes; the tests trust nothing of this outside themselves.
file(REMOVE_RECURSE "${DIR}")
file(MAKE_DIRECTORY "${DIR}")

function(run_openssl)
  execute_process(COMMAND "${OPENSSL}" ${ARGN} WORKING_DIRECTORY "${DIR}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  if(NOT status EQUAL 0)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "openssl ${command} failed (${status}):\n${output}")
  endif()
endfunction()

set(key_options -newkey rsa:2048 -nodes)
set(days 3650)

run_openssl(req -x509 ${key_options} -keyout ca.key -out ca.pem -days ${days} -subj "/CN=Lumivo Test CA"
            -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign")

function(make_leaf name subject_alt_name serial)
  file(WRITE "${DIR}/${name}.ext"
       "subjectAltName=${subject_alt_name}\n"
       "basicConstraints=critical,CA:FALSE\n"
       "keyUsage=critical,digitalSignature,keyEncipherment\n"
       "extendedKeyUsage=serverAuth\n")
  run_openssl(req -new ${key_options} -keyout ${name}.key -out ${name}.csr -subj "/CN=Lumivo test server")
  run_openssl(x509 -req -in ${name}.csr -CA ca.pem -CAkey ca.key -set_serial ${serial} -days ${days}
              -extfile ${name}.ext -out ${name}.pem)
endfunction()
make_leaf(loopback "IP:127.0.0.1" 2)
make_leaf(other_host "DNS:example.test" 3)

# What each server presents: its certificate and the authority's. Sending the root along costs nothing,
# and Qt's Schannel backend needs it under Wine, whose PFXImportCertStore takes no certificate without a
# key: the authority that the check adds is then looked for in the server's chain.
file(READ "${DIR}/ca.pem" ca)
foreach(name loopback other_host)
  file(READ "${DIR}/${name}.pem" leaf)
  file(WRITE "${DIR}/${name}-chain.pem" "${leaf}${ca}")
endforeach()

run_openssl(req -x509 ${key_options} -keyout self_signed.key -out self_signed.pem -days ${days}
            -subj "/CN=Lumivo self-signed" -addext "subjectAltName=IP:127.0.0.1")
file(COPY_FILE "${DIR}/self_signed.pem" "${DIR}/self_signed-chain.pem")
