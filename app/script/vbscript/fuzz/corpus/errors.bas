On Error Resume Next
x = 1 / 0
If Err.Number <> 0 Then MsgBox Err.Description
Err.Clear
Host.Fail
Host.Raise 53
Host.Missing
Err.Raise 1000, "Me", "mine"
MsgBox Err.Number & Err.Source
On Error GoTo 0
Execute "Dim q : q = 2"
ExecuteGlobal "Sub Later : MsgBox q : End Sub"
Later
MsgBox Eval("q * 3")
Set o = CreateObject("x")
