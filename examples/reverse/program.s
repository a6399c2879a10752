; reverse: reads a line and prints it backwards.
;
; Like greeting, it reads with ReadString, which keeps the second of the two
; lines it reads; see greeting for the first line.

        LoadImmediate line
        Call ReadString         ; acc still holds the address of the line
        Store p
find:   LoadIndirect p          ; move p on to the 0 word after the line
        JumpIfZero back
        Load p
        Add one
        Store p
        Jump find
back:   Load p                  ; p at the line's start: all is written
        Subtract first
        JumpIfZero done
        Load p
        Subtract one
        Store p
        LoadIndirect p
        WriteChar
        Jump back
done:   LoadImmediate 10
        WriteChar
        Halt

one:    word 1
first:  word line
p:      word 0
line:                           ; the line read, then a 0 word
