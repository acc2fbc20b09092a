Beam
crt 0,0
