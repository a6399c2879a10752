; greeting: asks for a name and greets the user by it.
;
; ReadString reads two lines and keeps the second: its first line read takes
; what is left of the current input line. When the program's name was typed
; at the prompt, that is the line end after the name. When the name was given
; as an argument, it is the first line of the input, so the transcript's input
; begins with an empty line.

start:  LoadImmediate ask       ; acc <- address of the question
        Call PrintString
        LoadImmediate name      ; the name is stored from here on
        Call ReadString
        LoadImmediate hello
        Call PrintString
        LoadImmediate name
        Call PrintString
        LoadImmediate bang
        Call PrintString
        Halt

ask:    string "What is your name? "
hello:  string "Hello, "
bang:   string "!\n"
name:                           ; the line read, then a 0 word
