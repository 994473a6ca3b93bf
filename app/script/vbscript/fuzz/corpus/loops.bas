Sub Main
  Do
    i = i + 1
    s = s & i
    If Len(s) > 1000 Then s = ""
  Loop
End Sub
