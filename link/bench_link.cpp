// Does nothing: an empty main that returns zero at once.
int main(){}
