; hi: writes Hi and a line end, one character at a time.

        LoadImmediate 72        ; H
        WriteChar
        LoadImmediate 105       ; i
        WriteChar
        LoadImmediate 10        ; line feed
        WriteChar
        Halt
