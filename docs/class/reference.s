; sum: adds the numbers on standard input and prints the total.
;
; ReadNumber leaves acc unchanged when it fails: at the end of the input, or
; at text that is not a number. Loading a sentinel into acc before each read
; tells the two outcomes apart: acc still holding the sentinel means that no
; number came. (A number equal to the sentinel ends the input too.)

loop:   Load sentinel
        Call ReadNumber
        Store number
        Subtract sentinel       ; 0 only when the read left acc alone
        JumpIfZero done
        Load total
        Add number
        Store total
        Jump loop
done:   Load total
        Call PrintNumber
        LoadImmediate 10        ; line feed
        WriteChar
        Halt

sentinel: word -2147483648
total:  word 0
number: word 0
