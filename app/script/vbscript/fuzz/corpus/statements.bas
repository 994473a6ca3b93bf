Dim arr(3), m(1, 2)
ReDim dyn(2)
ReDim Preserve dyn(5)
Const Limit = 10
For i = 0 To 3 Step 1
  arr(i) = i * i
Next
For Each v In arr
  total = total + v
Next
n = 0
Do While n < Limit
  n = n + 1
  If n = 5 Then Exit Do
Loop
Do
  n = n - 1
Loop Until n <= 0
While n < 3
  n = n + 1
Wend
Select Case total
  Case 1, 2, 3
    r = "small"
  Case 14
    r = "fourteen"
  Case Else
    r = "other"
End Select
If r = "fourteen" Then MsgBox r Else MsgBox "no"
Erase arr
With Host
  .Caption = "x"
  .Show 1, 2
End With
