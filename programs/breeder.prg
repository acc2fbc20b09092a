Breeder
scn
cmp #1,0
crt 5,11
cmp #1,2
kll
trn 1
jmp -6
scn
cmp #1,2
kll
cmp #1,0
mov
trn 1
jmp -6
