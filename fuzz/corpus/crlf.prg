Crlf
mov
trn 1
