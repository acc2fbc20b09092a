WallRunner
set 2,19
scn
cmp #1,2
kll
mov
add 2,255
cmp #2,0
jmp 2
jmp -7
trn 1
jmp -10
