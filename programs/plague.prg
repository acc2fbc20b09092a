Plague
scn
cmp #1,2
kll
crt -3,2
trn 1
jmp -5
