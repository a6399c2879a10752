; primes: prints the primes below 200, ten to a line.
;
; Trial division: n is prime when no d with d * d <= n divides it. The
; machine has no remainder instruction; n - (n / d) * d is the remainder.

        LoadImmediate title
        Call PrintString
        LoadImmediate 2
        Store n
next:   LoadImmediate 2         ; try the divisors of n from 2 upward
        Store d
try:    Load d                  ; d * d > n: no divisor left, n is prime
        Multiply d
        Subtract n
        JumpIfPositive prime
        Load n                  ; (n / d) * d - n is 0 when d divides n
        Divide d
        Multiply d
        Subtract n
        JumpIfZero step
        Load d
        Add one
        Store d
        Jump try
prime:  Load count              ; a blank between two primes of a line
        JumpIfZero print
        LoadImmediate 32
        WriteChar
print:  Load n
        Call PrintNumber
        Load count              ; a line end after every tenth prime
        Add one
        Store count
        Subtract ten
        JumpIfNegative step
        Store count             ; acc is 0 here
        LoadImmediate 10
        WriteChar
step:   Load n
        Add one
        Store n
        Subtract limit
        JumpIfNegative next
        Load count              ; end the last line unless it is complete
        JumpIfZero end
        LoadImmediate 10
        WriteChar
end:    Halt

title:  string "Primes below 200:\n"
one:    word 1
ten:    word 10
limit:  word 200
n:      word 0
d:      word 0
count:  word 0
