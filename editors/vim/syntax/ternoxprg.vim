" Vim syntax file
" Language:    Ternox program file (.prg), as the game reads it
" Maintainer:  Ternox developers
" Installed in /usr/share/vim/vimfiles/syntax, or ~/.vim/syntax for one player.
"
" Line 1 is the program's name and lines 2 to 101 are instructions 1 to 100: an operation of
" exactly three characters, one more character that is dropped whatever it is, then operands
" A and B split at the first comma. Nothing else is read: no comments, no labels.

if exists("b:current_syntax")
  finish
endif
let s:cpo_save = &cpo
set cpo&vim

syn case match

syn match ternoxprgName "\%1l.*"
syn match ternoxprgUnread "\%>101l.*"

" The operation, then the dropped character.
syn match ternoxprgError "\%>1l\%<102l^.\{1,3}" nextgroup=ternoxprgDropped
syn match ternoxprgOperation "\%>1l\%<102l^\%(mov\|trn\|jmp\|set\|cmp\|kll\|add\|scn\|crt\)"
      \ nextgroup=ternoxprgDropped
syn match ternoxprgDropped "." contained
      \ nextgroup=ternoxprgRestA,ternoxprgNumberA,ternoxprgHexA,ternoxprgRegisterA,ternoxprgComma

" Operand A: a # at its start makes it a register; a $ before its number is dropped.
syn match ternoxprgRestA "[^,]\+" contained nextgroup=ternoxprgComma
syn match ternoxprgNumberA "\$\=-\= *[-+]\=\d\+" contained nextgroup=ternoxprgRestA,ternoxprgComma
syn match ternoxprgHexA "\%(\$\|\$\@!\)-\= *[-+]\=\%(\$\|0[xX]\|[xX]\)\x\+" contained
      \ nextgroup=ternoxprgRestA,ternoxprgComma
syn match ternoxprgRegisterA "#" contained
      \ nextgroup=ternoxprgRestA,ternoxprgNumberA,ternoxprgHexA,ternoxprgComma

" Operand B, after the first comma: a # makes it a register and a $ is a hexadecimal prefix.
syn match ternoxprgComma "," contained
      \ nextgroup=ternoxprgRestB,ternoxprgNumberB,ternoxprgHexB,ternoxprgRegisterB
syn match ternoxprgRestB ".\+" contained
syn match ternoxprgNumberB "-\= *[-+]\=\d\+" contained nextgroup=ternoxprgRestB
syn match ternoxprgHexB "-\= *[-+]\=\%(\$\|0[xX]\|[xX]\)\x\+" contained nextgroup=ternoxprgRestB
syn match ternoxprgRegisterB "#" contained
      \ nextgroup=ternoxprgRestB,ternoxprgNumberB,ternoxprgHexB

hi def link ternoxprgName      Title
hi def link ternoxprgUnread    Comment
hi def link ternoxprgError     Error
hi def link ternoxprgOperation Statement
hi def link ternoxprgRegisterA Identifier
hi def link ternoxprgRegisterB Identifier
hi def link ternoxprgNumberA   Number
hi def link ternoxprgNumberB   Number
hi def link ternoxprgHexA      Number
hi def link ternoxprgHexB      Number
hi def link ternoxprgComma     Delimiter
" The text after a number, which the game does not read.
hi def link ternoxprgRestA     Comment
hi def link ternoxprgRestB     Comment

let b:current_syntax = "ternoxprg"
let &cpo = s:cpo_save
unlet s:cpo_save
