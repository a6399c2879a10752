; factorial: a table of n! for n from 1 to 12.
;
; 12! is the largest factorial that fits in a word; 13! would wrap around
; modulo 2^32 like every product. The line end comes from a subroutine that
; keeps acc on the stack while it works.

        LoadImmediate 1
        Store f
        Store n
loop:   Load f                  ; f <- f * n
        Multiply n
        Store f
        Load n
        Call PrintNumber
        LoadImmediate text
        Call PrintString
        Load f
        Call PrintNumber
        Call newline
        Load n
        Add one
        Store n
        Subtract last
        JumpIfNegative loop
        Halt

newline: Push                   ; keep acc above the return address
        LoadImmediate 10
        WriteChar
        Pop                     ; acc as it was
        Return                  ; on to the word after the Call

text:   string "! = "
one:    word 1
last:   word 13
n:      word 0
f:      word 0
