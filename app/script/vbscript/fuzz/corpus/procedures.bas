Function Fact(ByVal n)
  If n <= 1 Then
    Fact = 1
  Else
    Fact = n * Fact(n - 1)
  End If
End Function

Sub Swap(a, b)
  Dim t
  t = a : a = b : b = t
End Sub

Sub Main
  x = 1 : y = 2
  Swap x, y
  Call Swap(x, y)
  MsgBox Fact(6) & x & y
  Set c = Host.Child
  c.Value = 5
  Host.Double x
  For Each e In c
    MsgBox e
  Next
End Sub
