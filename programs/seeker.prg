Seeker
set 3,1
set 2,#3
scn
cmp #1,2
kll
mov
add 2,255
cmp #2,0
jmp 2
jmp -7
trn 1
add 3,1
cmp #3,20
set 3,1
jmp -13
