s = "Hello, World"
t = Left(s, 5) & Right(s, 5) & Mid(s, 3, 4) & InStr(s, "o") & InStrRev(s, "o") & Len(s)
t = t & Replace(s, "o", "0", 2, 1) & UCase(s) & LCase(s) & Trim("  a  ") & LTrim(" b") & RTrim("c ")
t = t & Join(Split("a,b,c", ","), "|") & Chr(65) & ChrW(8364) & Asc("A") & AscW("b") & Space(3) & String(3, "z")
t = t & StrComp("a", "B", 1) & StrReverse("abc") & FormatNumber(1234.567, 2) & vbCrLf & vbTab
MsgBox t, vbOKOnly + vbInformation, "Title"
