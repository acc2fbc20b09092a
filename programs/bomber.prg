Bomber
scn
cmp #1,2
jmp 13
cmp #1,0
jmp 2
jmp 8
mov
trn 1
trn 1
crt 1,0
trn 1
trn 1
jmp -12
trn 1
jmp -14
kll
crt 1,0
jmp -17
