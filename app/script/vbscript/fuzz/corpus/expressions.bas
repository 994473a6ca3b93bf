Option Explicit
Dim a, b, s
a = -2 ^ 2 + 7 \ 2 * 3 Mod 4 & "x" & (1 < 2) & Not 0 Or 5 And 3 Xor 1 Eqv 0 Imp -1
b = CInt(2.5) + CLng(3.5) + Round(1.25, 1) + Int(-1.5) + Fix(-1.5) + Abs(-3) + Sgn(-2)
s = Hex(-1) & Oct(8) & CStr(1 / 3) & 1E+20 & &HFFFF & &O17 & CDbl("1.5e3") & CBool("True")
s = s & TypeName(Empty) & VarType(Null) & IsNumeric("12") & IsEmpty(x) & IsNull(Null) & IsObject(Nothing)
MsgBox a & b & s
